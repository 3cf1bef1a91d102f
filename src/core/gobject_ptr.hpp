// Ownership helpers for GLib and GObject handles, so that no path out of a
// function forgets a g_free or a g_object_unref.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <utility>

namespace velmora {

template <typename T, void (*Release)(T*)>
struct release_with {
  void operator()(T* p) const {
    if (p) Release(p);
  }
};

// A unique handle released by a C function.
template <typename T, void (*Release)(T*)>
using unique_handle = std::unique_ptr<T, release_with<T, Release>>;

inline void free_gchar(gchar* p) {
  g_free(p);
}
using gchar_ptr = unique_handle<gchar, free_gchar>;
using gerror_ptr = unique_handle<GError, g_error_free>;
using gbytes_ptr = unique_handle<GBytes, g_bytes_unref>;

// How a GObject is referenced; other reference-counted handles of GLib's
// family (a GdkEvent, a script reply) give their own pair.
template <typename T>
struct gobject_refs {
  static void ref(T* p) { g_object_ref(p); }
  static void unref(T* p) { g_object_unref(p); }
};

// A reference-counted GObject pointer. Adopting takes over a reference the
// caller already owns; sharing adds one.
template <typename T, typename Refs = gobject_refs<T>>
class gobject_ptr {
 public:
  gobject_ptr() = default;
  static gobject_ptr adopt(T* p) { return gobject_ptr(p); }
  static gobject_ptr share(T* p) {
    if (p) Refs::ref(p);
    return gobject_ptr(p);
  }
  gobject_ptr(const gobject_ptr& o) : m_ptr(o.m_ptr) {
    if (m_ptr) Refs::ref(m_ptr);
  }
  gobject_ptr(gobject_ptr&& o) noexcept : m_ptr(std::exchange(o.m_ptr, nullptr)) {}
  gobject_ptr& operator=(gobject_ptr o) noexcept {
    std::swap(m_ptr, o.m_ptr);
    return *this;
  }
  ~gobject_ptr() {
    if (m_ptr) Refs::unref(m_ptr);
  }
  T* get() const { return m_ptr; }
  T* release() { return std::exchange(m_ptr, nullptr); }
  explicit operator bool() const { return m_ptr != nullptr; }

 private:
  explicit gobject_ptr(T* p) : m_ptr(p) {}
  T* m_ptr = nullptr;
};

}  // namespace velmora
