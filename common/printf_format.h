// printf-style checking of the program's own format functions. mingw-w64's C library formats as
// C99 does (%zu included), which GCC checks under the archetype gnu_printf there; its plain
// printf archetype would check the older Microsoft rules instead.
#pragma once

#if defined(__MINGW32__) && !defined(__clang__)
#define KESTREL_PRINTF_FORMAT(formatIndex, firstArgument) [[gnu::format(gnu_printf, formatIndex, firstArgument)]]
#else
#define KESTREL_PRINTF_FORMAT(formatIndex, firstArgument) [[gnu::format(printf, formatIndex, firstArgument)]]
#endif
