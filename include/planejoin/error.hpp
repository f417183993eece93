#ifndef PLANEJOIN_ERROR_HPP
#define PLANEJOIN_ERROR_HPP

// What went wrong, handed back to whoever called: the library never ends
// the process. A failure is lines of text as the program prints them and
// what kind of failure it is, so the program can choose its status and a
// Python caller its exception.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace planejoin {

enum class failure_kind {
  refused,  // the input or the request cannot make an image
  memory,   // storage refused, or more than the system has
  output,   // the image could not be written
};

// One line of a failure. Most are printed after the program's name and a
// colon; a bare one as it stands (the system's "what: reason" form).
struct message_line {
  std::string text;
  bool bare = false;
};

class error {
 public:
  error(failure_kind kind, std::string line, int system_error = 0)
      : kind_(kind), system_error_(system_error) {
    lines_.push_back({std::move(line), false});
  }

  // The same failure with a further line after the others.
  error& then(std::string line, bool bare = false) {
    lines_.push_back({std::move(line), bare});
    return *this;
  }

  failure_kind kind() const { return kind_; }
  const std::vector<message_line>& lines() const { return lines_; }
  // The system's error number behind an output failure, or 0.
  int system_error() const { return system_error_; }

 private:
  failure_kind kind_;
  int system_error_;
  std::vector<message_line> lines_;
};

// A value, or the failure that kept it from being made.
template <class T>
class [[nodiscard]] result {
 public:
  result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
  result(error failure) : held_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return held_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& operator*() { return std::get<0>(held_); }
  const T& operator*() const { return std::get<0>(held_); }
  T* operator->() { return &std::get<0>(held_); }
  const T* operator->() const { return &std::get<0>(held_); }

  const error& failure() const { return std::get<1>(held_); }
  error take_failure() { return std::move(std::get<1>(held_)); }

 private:
  std::variant<T, error> held_;
};

// Done, or the failure.
class [[nodiscard]] status {
 public:
  status() = default;
  status(error failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }
  const error& failure() const { return *failure_; }
  error take_failure() { return std::move(*failure_); }

 private:
  std::optional<error> failure_;
};

// Hands a failure on to the caller: `PLANEJOIN_TRY(s)` returns the failure
// of the status or result `s`, if it has one.
#define PLANEJOIN_TRY(expression)            \
  do {                                       \
    auto&& planejoin_tried = expression;     \
    if (!planejoin_tried.ok()) {             \
      return planejoin_tried.take_failure(); \
    }                                        \
  } while (false)

}  // namespace planejoin

#endif  // PLANEJOIN_ERROR_HPP
