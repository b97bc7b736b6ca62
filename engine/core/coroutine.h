// The standard coroutine names the engine uses, on every toolchain we build with.
// The web build's libc++ (13) still keeps them under <experimental/coroutine>; the names
// there are the same and clang finds the traits through them, so they are brought into std.
#pragma once
#if __has_include(<coroutine>)
#include <coroutine>
#else
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::coroutine_traits;
using std::experimental::noop_coroutine;
using std::experimental::noop_coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace std
#endif
