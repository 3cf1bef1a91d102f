// A small result type with std::expected's interface, so the code base can move
// to std::expected once the toolchain offers C++23.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace velmora {

struct error {
  std::string code;     // short machine-readable kind, e.g. "io", "not_found"
  std::string message;  // the text shown to the caller

  static error make(std::string message, std::string code = "error") {
    return {std::move(code), std::move(message)};
  }
};

struct unexpected {
  velmora::error value;
  explicit unexpected(velmora::error e) : value(std::move(e)) {}
  explicit unexpected(std::string message) : value(error::make(std::move(message))) {}
};

// A result that is dropped loses a failure without a word, so the compiler
// warns about every call whose result is not looked at.
template <typename T>
class [[nodiscard]] result {
 public:
  result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
  result(unexpected e) : m_state(std::in_place_index<1>, std::move(e.value)) {}

  bool has_value() const { return m_state.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(m_state); }
  const T& value() const& { return std::get<0>(m_state); }
  T&& value() && { return std::get<0>(std::move(m_state)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const velmora::error& error() const { return std::get<1>(m_state); }

  template <typename U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, velmora::error> m_state;
};

template <>
class [[nodiscard]] result<void> {
 public:
  result() = default;
  result(unexpected e) : m_error(std::move(e.value)), m_failed(true) {}

  bool has_value() const { return !m_failed; }
  explicit operator bool() const { return has_value(); }
  void value() const {}
  const velmora::error& error() const { return m_error; }

 private:
  velmora::error m_error;
  bool m_failed = false;
};

inline unexpected fail(std::string message, std::string code = "error") {
  return unexpected(error::make(std::move(message), std::move(code)));
}

}  // namespace velmora
