// The Windows program's handler for an exception nothing caught. The C++ library's default
// writes the exception's demangled type to standard error, which a window program does not
// have, and brings the whole demangler (some 45 KB) into a statically linked program for it.
// Linked as an object of the program itself, so that it takes the library's place.
#include <cstdlib>

namespace __gnu_cxx {

[[noreturn]] void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
