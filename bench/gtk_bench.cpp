// Helper of bench/gtk-bench.
//   gtk_bench fetch URL SIZE gtk|headless
//     downloads URL with CHttpDownloader as the setup worker does: on a worker thread, with the
//     status line and the progress bar of the program's own dialog, while the UI thread runs
//     the dialog on the GTK host (a display is needed) or on the headless host (latest value
//     wins, as download_bench measures). Fails unless SIZE bytes arrive. Prints to standard
//     error the seconds the dialog ran, from building it to its end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "app/app_resources.h"
#include "app/dialog_template.h"
#include "common/dialog_contract.h"
#include "common/shared_state.h"
#include "net/http_downloader.h"
#include "platform/window/headless/window_headless.h"
#include "platform/window/gtk/gtk_host.h"

namespace {

constexpr unsigned kDone = platform::kUserMessage + 1;

class FetchDialog final : public platform::DialogHandler {
 public:
  FetchDialog(platform::WindowHost& host, std::string url) : m_host(host), m_url(std::move(url)) {}

  bool OnInitDialog() override {
    m_worker = std::thread([this] {
      {
        // Closing the session still sends status texts: it must end while the dialog pumps.
        CHttpDownloader downloader;
        m_result = downloader.DownloadToMemory(m_url, m_data, nullptr, platform::Window(&m_host, IDC_STATUS),
                                               platform::Window(&m_host, IDC_PROGRESS), 0);
      }
      m_host.PostMessage(kDone, 0, 0);
    });
    return true;
  }
  void OnMessage(unsigned message, std::uintptr_t, std::intptr_t) override {
    if (message != kDone) return;
    m_worker.join();
    m_host.EndDialog(platform::kIdCancel);
  }

  bool m_result = false;
  std::string m_data;

 private:
  platform::WindowHost& m_host;
  std::string m_url;
  std::thread m_worker;
};

int Fetch(const std::string& url, std::size_t size, bool gtk) {
  const platform::http::GlobalInit client;
  g_dBytesExpected = static_cast<double>(size);
  RegisterAppResources();
  std::unique_ptr<platform::WindowHost> host;
  if (gtk) {
    host = platform::CreateGtkHost();
    if (!host) {
      std::fprintf(stderr, "gtk_bench: no display\n");
      return 1;
    }
  } else {
    host = std::make_unique<platform::HeadlessHost>(platform::HeadlessHost::Updates::LatestValueWins);
  }
  FetchDialog fetch(*host, url);
  const auto start = std::chrono::steady_clock::now();
  host->RunModal(SetupLoaderDialogTemplate(), fetch);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!fetch.m_result || fetch.m_data.size() != size) {
    std::fprintf(stderr, "gtk_bench: got %zu bytes, result %d\n", fetch.m_data.size(), fetch.m_result);
    return 1;
  }
  std::fprintf(stderr, "dialog %.4f s\n", seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "fetch") == 0 &&
      (std::strcmp(argv[4], "gtk") == 0 || std::strcmp(argv[4], "headless") == 0)) {
    return Fetch(argv[2], std::strtoull(argv[3], nullptr, 10), std::strcmp(argv[4], "gtk") == 0);
  }
  std::fprintf(stderr, "usage: gtk_bench fetch URL SIZE gtk|headless\n");
  return 2;
}
