// The names of the floating-point exception flags (FE_INVALID and the others), also where the C library has none.
//
// WebAssembly keeps no exception flags: its C library names no exception and
// fetestexcept finds none raised. There the names take the x86 values, so
// that a kind keeps one code wherever it is passed as a flag, and the faults
// themselves are found from the values (float_checks.h).
#pragma once

#include <cfenv>

#if !defined(FE_INVALID) && defined(__wasm__)
#define FE_INVALID 0x01
#define FE_DIVBYZERO 0x04
#define FE_OVERFLOW 0x08
#define FE_UNDERFLOW 0x10
#define FE_INEXACT 0x20
#define KKF_NO_EXCEPTION_FLAGS 1
#endif
