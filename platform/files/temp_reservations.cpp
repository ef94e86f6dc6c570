/*
 * Keeps temporary-name reservations in two mutex-guarded maps: Add files one as free under its
 * name without extension, Claim takes the free one sharing a path's stem, Keep files it under the
 * finished path, and Release takes it back and removes its file. Taking erases the entry, so each
 * is handed out once.
 */
#include "platform/files/temp_reservations.h"

#include <map>
#include <mutex>

#include "platform/files.h"

namespace platform {
namespace temp_reservations {
namespace {

class Table {
 public:
  void Add(const std::string& reservation) {
    std::lock_guard lock(m_mutex);
    // A later reservation with the same stem overwrites the earlier one, whose file this table
    // then forgets.
    m_free[files::RemoveExtension(reservation)] = reservation;
  }
  std::string Claim(const std::string& path) {
    std::lock_guard lock(m_mutex);
    return Take(m_free, files::RemoveExtension(path));
  }
  void Keep(const std::string& path, const std::string& reservation) {
    std::lock_guard lock(m_mutex);
    m_kept[path] = reservation;
  }
  std::string TakeKept(const std::string& path) {
    std::lock_guard lock(m_mutex);
    return Take(m_kept, path);
  }

 private:
  static std::string Take(std::map<std::string, std::string>& from, const std::string& key) {
    const auto found = from.find(key);
    // Empty when absent, which Release passes to RemoveFile as nothing to remove.
    if (found == from.end()) return {};
    std::string value = std::move(found->second);
    from.erase(found);
    return value;
  }

  std::mutex m_mutex;
  std::map<std::string, std::string> m_free;  // by the name without its extension
  std::map<std::string, std::string> m_kept;  // by the finished file's path
};

// Never destroyed: a worker may still use it while the process exits.
Table& Reservations() {
  static auto* table = new Table;
  return *table;
}

}  // namespace

void Add(const std::string& reservation) { Reservations().Add(reservation); }
std::string Claim(const std::string& path) { return Reservations().Claim(path); }
void Keep(const std::string& path, const std::string& reservation) { Reservations().Keep(path, reservation); }

void Release(const std::string& path) { RemoveFile(Reservations().TakeKept(path)); }

}  // namespace temp_reservations

}  // namespace platform
