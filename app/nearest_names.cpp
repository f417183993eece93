#include "app/nearest_names.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/options.hpp"
#include "lib/support/message_text.hpp"

namespace planejoin {

namespace {

// The edits (a character put in, taken out or changed) from one word to
// the other, in any case.
std::size_t edits_between(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] =
          std::min({row[j] + 1, row[j - 1] + 1,
                    diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Whether `known` could be what `given` meant to say. A number is no slip
// of another (24 bits is not 14, and out of range is no typo), and a word
// that begins with another letter is most often another word (yv12 is no
// nv12, best no fast): slips of the keys keep the first letter.
bool could_be_meant(std::string_view given, std::string_view known) {
  const auto first = [](std::string_view word) {
    const std::size_t at = word.find_first_not_of('-');
    const char c = at == std::string_view::npos ? '\0' : word[at];
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  const bool number = !given.empty() && given.find_first_not_of("0123456789") ==
                                            std::string_view::npos;
  return !number && first(given) != '\0' && first(given) == first(known);
}

// Of `known`, the one nearest `given`, within a third of its length in
// edits (two for a short one), that it could be meant for: yuv420p10le for
// yuv420p10; empty where none is that near.
std::string nearest_of(std::string_view given,
                       const std::vector<std::string>& known) {
  // Of two as near, the one that completes the word given.
  const auto score = [&](const std::string& k) {
    // (Names known are lower case; the word given may be in any.)
    const bool completes = k.size() >= given.size() &&
                           ends_with_any_case(given, k.substr(0, given.size()));
    return 2 * edits_between(given, k) - (completes ? 1 : 0);
  };
  std::string best;
  std::size_t lowest = 2 * (std::max<std::size_t>(2, given.size() / 3) + 1);
  for (const std::string& k : known) {
    const std::size_t s = score(k);
    if (s < lowest && edits_between(given, k) > 0 && could_be_meant(given, k)) {
      lowest = s;
      best = k;
    }
  }
  return best;
}

}  // namespace

std::string nearest_known(const run_decision& d) {
  if (d.refused_operand == nullptr) {
    return "";
  }
  const std::string_view text(d.refused_operand);
  const std::size_t equals = text.find('=');
  if (d.refusal == operand_refusal::unknown_option) {
    std::vector<std::string> names;
    for (const long_option& option : every_long_option()) {
      names.push_back(std::string("--") + option.name);
    }
    names.insert(names.end(), {"--help", "--version"});
    const std::string name = nearest_of(text.substr(0, equals), names);
    if (name.empty()) {
      return "";
    }
    return name + (equals == std::string_view::npos
                       ? ""
                       : std::string(text.substr(equals)));
  }
  if (d.refusal == operand_refusal::option_value &&
      d.refused_option != nullptr && !d.refused_option->values.empty() &&
      equals != std::string_view::npos) {
    const std::string value = nearest_of(
        text.substr(equals + 1),
        {d.refused_option->values.begin(), d.refused_option->values.end()});
    if (!value.empty()) {
      return std::string("--") + d.refused_option->name + "=" + value;
    }
  }
  return "";
}

}  // namespace planejoin
