# The tests of a Windows build, run under Wine by CTest (the toolchain's emulator): the portable
# tests and those of the Win32 back ends. Those that need the POSIX back ends' stand-ins (the
# in-process loopback server, recording programs, the desktop's opener) stay with the Linux
# build; the WinINet tests talk to tests/support's fixture server, run as a Linux process.
kestrel_add_test(portable_platform_tests THREADED
  SOURCES platform/ui_queue_test.cpp platform/window_headless_test.cpp platform/threads_test.cpp
          platform/reg_file_test.cpp platform/http_headers_test.cpp platform/command_line_test.cpp
          platform/ui_coalescer_test.cpp platform/crypto_test.cpp
  LIBS kestrel_platform)
kestrel_add_test(common_tests
  SOURCES common/builtin_urls_test.cpp
  LIBS kestrel_common)
target_compile_definitions(common_tests PRIVATE KESTREL_SERVER_HOST="${KESTREL_SERVER_HOST}")
kestrel_add_test(setup_tests
  SOURCES setup/mirror_list_test.cpp setup/published_list_test.cpp
  LIBS kestrel_setup kestrel_test_statics)
kestrel_add_test(net_text_tests
  SOURCES net/read_status_text_test.cpp
  LIBS kestrel_net)

kestrel_add_test(win32_platform_tests THREADED
  SOURCES platform/win32/files_win32_test.cpp platform/win32/registry_win32_test.cpp
          platform/win32/shell_win32_test.cpp platform/win32/locale_win32_test.cpp
          platform/win32/process_clock_win32_test.cpp platform/win32/files_save_win32_test.cpp
          platform/win32/log_file_win32_test.cpp
  LIBS kestrel_platform)
kestrel_add_test(wininet_tests THREADED
  SOURCES platform/win32/http_wininet_test.cpp platform/http_range_test.cpp
  LIBS kestrel_platform)
