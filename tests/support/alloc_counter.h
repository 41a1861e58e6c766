#pragma once
// Allocation counting for a whole test program: every operator new and delete
// (and, outside the sanitizer builds, malloc and free) forwards to the real
// allocator and is counted only while the calling thread has armed the counter.
// Replaces the program's allocation functions: include it in exactly one file
// of a test program.
#include <atomic>
#include <cstdlib>
#include <new>

namespace alloc_counter {
inline thread_local bool armed = false;
inline std::atomic<long> events{0};
inline void note() {
  if (armed) events.fetch_add(1, std::memory_order_relaxed);
}
// Out of line, so the compiler does not pair a new-expression with free().
__attribute__((noinline)) inline void release(void* p) {
  if (p) note();
  free(p);
}
}  // namespace alloc_counter

void* operator new(size_t size) {
  alloc_counter::note();
  void* p = malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) {
  alloc_counter::note();
  void* p = malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  alloc_counter::note();
  return malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  alloc_counter::note();
  return malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { alloc_counter::release(p); }
void operator delete[](void* p) noexcept { alloc_counter::release(p); }
void operator delete(void* p, size_t) noexcept { alloc_counter::release(p); }
void operator delete[](void* p, size_t) noexcept { alloc_counter::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { alloc_counter::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { alloc_counter::release(p); }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ALLOC_COUNTER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ALLOC_COUNTER_SANITIZED 1
#endif
#endif
#if !defined(ALLOC_COUNTER_SANITIZED)
// The sanitizers own malloc in their builds; elsewhere glibc's own entry
// points let these count and forward.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* malloc(size_t size) {
  alloc_counter::note();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  alloc_counter::note();
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  alloc_counter::note();
  return __libc_realloc(p, size);
}
void free(void* p) {
  if (p) alloc_counter::note();
  __libc_free(p);
}
}
#endif
