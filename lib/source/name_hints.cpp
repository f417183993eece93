/*
 * Turns the names in a path into hints about raw frames, and hints into text for messages.
 * read_name_hints splits the path at '/' and goes from the file's name outward; for each name a
 * name_reader walks the words left to right and gathers what they say, and take keeps what the
 * nearest name says of a property. While reading, words and numbers are views into the path and
 * into the reader's own words, so both must outlive them. The hints themselves hold copies of the
 * text. hints_text only formats and reads no names.
 */
#include "lib/source/name_hints.hpp"

#include <cctype>
#include <cstddef>
#include <numeric>
#include <utility>
#include <vector>

#include "lib/support/message_text.hpp"

namespace planejoin {

namespace {

// '/' parts the names before they are cut into words.
constexpr std::string_view word_separators = "_-. ";

constexpr std::int64_t most_frames_a_second = 300;
constexpr std::int32_t least_bits = 8;
constexpr std::int32_t most_bits = 16;
// More digits than a size or a rate has: the word is something else.
constexpr std::size_t most_whole_digits = 9;
// With nine whole digits and six of a fraction a numerator stays below 10^15, so the arithmetic on
// numbers cannot overflow 64 bits.
constexpr std::size_t most_fraction_digits = 6;

// `begin` and `end` (one past the last character) let several words be quoted with the separators
// between them. Matching goes by `lower`, messages by the name's own spelling.
struct word {
  std::string_view text;  // as the name writes it
  std::string lower;
  std::size_t begin;  // in the name
  std::size_t end;
  char separator_after;  // '\0' at the end of the name
};

// A run of separators makes no empty words: "a__b" gives "a" and "b", the first with '_' as its
// separator_after.
std::vector<word> words_of(std::string_view name) {
  std::vector<word> words;
  std::size_t at = 0;
  while (at < name.size()) {
    if (word_separators.find(name[at]) != std::string_view::npos) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < name.size() &&
           word_separators.find(name[end]) == std::string_view::npos) {
      ++end;
    }
    word w{name.substr(at, end - at), "", at, end,
           end < name.size() ? name[end] : '\0'};
    for (const char c : w.text) {
      // tolower is undefined for negative values, which a plain char can hold for bytes outside
      // ASCII; hence the cast.
      w.lower.push_back(
          static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    words.push_back(std::move(w));
    at = end;
  }
  return words;
}

std::size_t digits_at(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() &&
         std::isdigit(static_cast<unsigned char>(text[end])) != 0) {
    ++end;
  }
  return end - from;
}

// Takes digits only and checks no overflow: the callers hold the count to most_whole_digits or
// most_fraction_digits first.
std::int64_t value_of(std::string_view digits) {
  std::int64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
  }
  return value;
}

// A number from `offset` in word `first`: digits, and a fraction after a
// '.' where the digits end the word and the next word starts with digits
// (the '.' that cuts words also writes 29.97). `rest` is what follows it
// in the last word it takes.
struct number {
  std::int64_t numerator;
  std::int64_t denominator;
  std::string_view rest;
  std::size_t words;  // 1, or 2 with a fraction
};

std::optional<number> number_at(const std::vector<word>& words,
                                std::size_t first,
                                std::size_t offset) {
  const std::string_view text = words[first].lower;
  const std::size_t whole = digits_at(text, offset);
  if (whole == 0 || whole > most_whole_digits) {
    return std::nullopt;
  }
  number n{value_of(text.substr(offset, whole)), 1, text.substr(offset + whole),
           1};
  // "29.97fps" comes as the words "29" and "97fps": 29/1 grows to 2900/100, 97 is added, and
  // `rest` is "fps" with two words taken. In "50.yuv" the next word has no leading digits, so 50
  // stays whole and takes one word.
  if (n.rest.empty() && words[first].separator_after == '.' &&
      first + 1 < words.size()) {
    const std::string_view next = words[first + 1].lower;
    const std::size_t fraction = digits_at(next, 0);
    if (fraction > most_fraction_digits) {
      return std::nullopt;
    }
    if (fraction > 0) {
      for (std::size_t i = 0; i < fraction; ++i) {
        n.numerator *= 10;
        n.denominator *= 10;
      }
      n.numerator += value_of(next.substr(0, fraction));
      n.rest = next.substr(fraction);
      n.words = 2;
    }
  }
  // Lowest terms let later code compare field by field: 30.00 becomes 30/1, which whole_number
  // takes and which equals a plain 30. The denominator is at least 1, so `common` is never 0, even
  // for a numerator of 0.
  const std::int64_t common = std::gcd(n.numerator, n.denominator);
  n.numerator /= common;
  n.denominator /= common;
  return n;
}

bool whole_number(const number& n) {
  return n.denominator == 1;
}

std::optional<frame_rate> rate_of(const number& n) {
  // Multiplied out instead of divided, so that a fraction over the limit counts: 300.5 is 601/2,
  // and 601 > 600 refuses it, where a whole division would give 300.
  if (n.numerator <= 0 || n.numerator > most_frames_a_second * n.denominator) {
    return std::nullopt;
  }
  return frame_rate{n.numerator, n.denominator};
}

std::optional<std::int32_t> depth_of(const number& n) {
  if (!whole_number(n) || n.numerator < least_bits || n.numerator > most_bits) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(n.numerator);
}

std::optional<chroma_layout> chroma_of(const number& n) {
  // "420.0" is reduced to 420/1 too, so the word count is what keeps it from being a chroma;
  // `rest` keeps out "420p".
  if (n.words != 1 || !n.rest.empty()) {
    return std::nullopt;
  }
  switch (n.numerator) {
    case 420:
      return chroma_layout::yuv420;
    case 422:
      return chroma_layout::yuv422;
    case 444:
      return chroma_layout::yuv444;
  }
  return std::nullopt;
}

bool rate_unit(std::string_view w) {
  return w == "fps" || w == "hz";
}

bool depth_unit(std::string_view w) {
  return w == "bit" || w == "bits";
}

// WxH, W*H, WXH.
std::optional<frame_size> size_of(std::string_view w) {
  const std::size_t width = digits_at(w, 0);
  // The length test comes before w[width] is read, and drops "1280" and "1280x" alike.
  if (width == 0 || width > most_whole_digits || width + 1 >= w.size() ||
      (w[width] != 'x' && w[width] != '*')) {
    return std::nullopt;
  }
  const std::size_t height = digits_at(w, width + 1);
  // The height must end the word: "1280x720p" is no size.
  if (height == 0 || height > most_whole_digits ||
      width + 1 + height != w.size()) {
    return std::nullopt;
  }
  const std::int64_t cols = value_of(w.substr(0, width));
  const std::int64_t rows = value_of(w.substr(width + 1));
  if (cols == 0 || rows == 0 || cols > INT32_MAX || rows > INT32_MAX) {
    return std::nullopt;
  }
  return frame_size{static_cast<std::int32_t>(cols),
                    static_cast<std::int32_t>(rows)};
}

struct named_size {
  std::string_view name;
  frame_size size;
};

// Sizes known by a name; the ones written NNNp may carry a rate (1080p50).
constexpr named_size picture_names[] = {{"qcif", {176, 144}},
                                        {"cif", {352, 288}},
                                        {"4cif", {704, 576}}};
constexpr named_size line_names[] = {{"720p", {1280, 720}},
                                     {"1080p", {1920, 1080}},
                                     {"2160p", {3840, 2160}}};

// The result points into plane_formats, and two forms said in one name are compared by that
// address.
const plane_format* form_of(std::string_view w) {
  for (const plane_format& form : plane_formats) {
    const std::string_view name = form.name;
    if (w == name) {
      return &form;
    }
    // ffmpeg's names without the byte order are the machine's, and people
    // write p010 and yuv420p10 for the little-endian files.
    if (form.bits > 8 && name.size() > 2 &&
        name.substr(name.size() - 2) == "le" &&
        w == name.substr(0, name.size() - 2)) {
      return &form;
    }
  }
  return nullptr;
}

// What one name says of a property: nothing, one thing, or two.
template <typename Value>
struct saying {
  bool said = false;
  bool two_things = false;
  Value value{};
  std::string words;
};

// Sizes and rates have no == of their own; these overloads are preferred to the template below,
// which serves the other properties.
bool same(const frame_size& a, const frame_size& b) {
  return a.width == b.width && a.height == b.height;
}
bool same(const frame_rate& a, const frame_rate& b) {
  return a.numerator == b.numerator && a.denominator == b.denominator;
}
template <typename Value>
bool same(const Value& a, const Value& b) {
  return a == b;
}

// The first value and its words stay. "1280x720_720p" says one size twice and keeps "1280x720" as
// its words. A different value sets two_things for good, even if the first is said again later.
template <typename Value>
void say(saying<Value>& s, Value value, std::string_view words) {
  if (!s.said) {
    s.said = true;
    s.value = value;
    s.words = std::string(words);
  } else if (!same(s.value, value)) {
    s.two_things = true;
  }
}

struct name_saying {
  saying<frame_size> size;
  saying<frame_rate> rate;
  saying<std::int32_t> bits;
  saying<chroma_layout> chroma;
  saying<const plane_format*> form;
  saying<transfer_hint> transfer;
};

class name_reader {
 public:
  explicit name_reader(std::string_view name)
      : name_(name), words_(words_of(name)) {}

  name_saying read() {
    std::size_t i = 0;
    while (i < words_.size()) {
      // read_at takes at least one word, so the loop ends.
      i += read_at(i);
    }
    return said_;
  }

 private:
  // The text of words first to first + count - 1, separators and all.
  std::string_view span(std::size_t first, std::size_t count) const {
    // `count` must be at least 1. Two words from "10" in "clip_10-bit" give "10-bit".
    return name_.substr(words_[first].begin,
                        words_[first + count - 1].end - words_[first].begin);
  }

  // An index past the last word is allowed and gives false, so callers can look ahead freely.
  bool word_is(std::size_t i, bool (*unit)(std::string_view)) const {
    return i < words_.size() && unit(words_[i].lower);
  }

  // The words a number right after a size takes as its rate: none where it
  // is a depth (30_bit), a chroma (420) or no rate.
  std::size_t rate_after_size(std::size_t i) {
    if (i >= words_.size()) {
      return 0;
    }
    const std::optional<number> n = number_at(words_, i, 0);
    // Returning 0 leaves the number unread, and read_at meets it next together with its unit: in
    // "1920x1080_10_bit" the 10 becomes a depth there. In "1920x1080_30_10bit" the word after 30
    // is "10bit", which is no bare unit, so 30 is the rate.
    if (!n || !n->rest.empty() || word_is(i + n->words, depth_unit) ||
        word_is(i + n->words, rate_unit) || chroma_of(*n)) {
      return 0;
    }
    const std::optional<frame_rate> rate = rate_of(*n);
    if (!rate) {
      return 0;
    }
    say(said_.rate, *rate, span(i, n->words));
    return n->words;
  }

  // Reads what starts at word i; the number of words taken.
  std::size_t read_at(std::size_t i) {
    const std::string_view w = words_[i].lower;
    // Sizes and the named sizes must be tried before number_at, which would take the leading
    // digits of "1920x1080", "4cif" or "1080p" as a plain number.
    if (const std::optional<frame_size> size = size_of(w)) {
      say(said_.size, *size, span(i, 1));
      return 1 + rate_after_size(i + 1);
    }
    for (const named_size& n : picture_names) {
      if (w == n.name) {
        say(said_.size, n.size, span(i, 1));
        return 1 + rate_after_size(i + 1);
      }
    }
    for (const named_size& n : line_names) {
      if (w.substr(0, n.name.size()) != n.name) {
        continue;
      }
      if (w.size() == n.name.size()) {
        say(said_.size, n.size, span(i, 1));
        return 1 + rate_after_size(i + 1);
      }
      // Reads on after the 'p': "1080p50" gives 50, and "1080p29.97" gives 2997/100 over two
      // words. Other endings, as in "1080p50x", make the word neither size nor rate.
      const std::optional<number> rate = number_at(words_, i, n.name.size());
      if (rate && (rate->rest.empty() || rate->rest == "fps")) {
        say(said_.size, n.size, span(i, rate->words));
        // The size holds even where the rate is out of range: "1080p400" says 1920x1080 and no
        // rate.
        if (const std::optional<frame_rate> r = rate_of(*rate)) {
          say(said_.rate, *r, span(i, rate->words));
        }
        return rate->words;
      }
    }
    if (const std::optional<number> n = number_at(words_, i, 0)) {
      return read_number(i, *n);
    }
    if (const plane_format* form = form_of(w)) {
      say(said_.form, form, span(i, 1));
    } else if (w == "pq") {
      say(said_.transfer, transfer_hint::pq, span(i, 1));
    } else if (w == "hlg") {
      say(said_.transfer, transfer_hint::hlg, span(i, 1));
    }
    return 1;
  }

  std::size_t read_number(std::size_t i, const number& n) {
    std::size_t taken = n.words;
    bool rate = rate_unit(n.rest);
    bool depth = depth_unit(n.rest) || n.rest == "b";
    // The next word is tried as a unit only where nothing follows the digits. A lone "b" counts
    // only when joined to the number, as in "10b".
    if (n.rest.empty() && word_is(i + taken, rate_unit)) {
      rate = true;
      ++taken;
    } else if (n.rest.empty() && word_is(i + taken, depth_unit)) {
      depth = true;
      ++taken;
    }
    // A unit settles what the number is, whether or not its value is in range: "420_fps" is over
    // the rate limit and says nothing, and is not read as 4:2:0. Its unit is taken along with it.
    if (rate) {
      if (const std::optional<frame_rate> r = rate_of(n)) {
        say(said_.rate, *r, span(i, taken));
      }
    } else if (depth) {
      if (const std::optional<std::int32_t> bits = depth_of(n)) {
        say(said_.bits, *bits, span(i, taken));
      }
    } else if (const std::optional<chroma_layout> chroma = chroma_of(n)) {
      say(said_.chroma, *chroma, span(i, taken));
    }
    return taken;
  }

  std::string_view name_;
  std::vector<word> words_;
  name_saying said_;
};

// Takes what `s` says where nothing nearer decided the property.
template <typename Value>
void take(std::optional<hint<Value>>& into,
          bool& decided,
          const saying<Value>& s,
          std::string_view name,
          std::int32_t folders_up) {
  if (decided || !s.said) {
    return;
  }
  // Set before two_things is looked at: "1280x720_1920x1080" leaves the size empty and closes it
  // to the folders as well.
  decided = true;
  if (!s.two_things) {
    into = hint<Value>{s.value, {s.words, std::string(name), folders_up}};
  }
}

std::string rate_text(const frame_rate& rate) {
  std::string text = std::to_string(rate.numerator / rate.denominator);
  std::int64_t rest = rate.numerator % rate.denominator;
  if (rest != 0) {
    text += '.';
    // Long division, a digit a turn: 2997/100 gives 29 and rest 97, then 9 and rest 70, then 7 and
    // rest 0, so "29.97". Six digits are enough for a rate read from a name, whose fraction has no
    // more.
    for (int digits = 0; rest != 0 && digits < 6; ++digits) {
      rest *= 10;
      text += static_cast<char>('0' + rest / rate.denominator);
      rest %= rate.denominator;
    }
  }
  return text + (text == "1" ? " frame a second" : " frames a second");
}

const char* chroma_text(chroma_layout chroma) {
  switch (chroma) {
    case chroma_layout::yuv420:
      return "4:2:0";
    case chroma_layout::yuv422:
      return "4:2:2";
    case chroma_layout::yuv444:
      return "4:4:4";
  }
  return "";
}

}  // namespace

name_hints read_name_hints(std::string_view path) {
  std::vector<std::string_view> names;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    const std::string_view name = path.substr(at, end - at);
    // Empty pieces, as from "//" or a leading '/', and the dot names are left out, so they do not
    // count in folders_up.
    if (!name.empty() && name != "." && name != "..") {
      names.push_back(name);
    }
    at = end + 1;
  }
  name_hints hints;
  bool size = false, rate = false, bits = false, chroma = false, form = false,
       transfer = false;
  // The file name first, then the folders from the nearest out.
  for (std::size_t n = names.size(); n-- > 0;) {
    const auto up = static_cast<std::int32_t>(names.size() - 1 - n);
    const name_saying s = name_reader(names[n]).read();
    take(hints.size, size, s.size, names[n], up);
    take(hints.rate, rate, s.rate, names[n], up);
    take(hints.bits, bits, s.bits, names[n], up);
    take(hints.chroma, chroma, s.chroma, names[n], up);
    take(hints.form, form, s.form, names[n], up);
    take(hints.transfer, transfer, s.transfer, names[n], up);
  }
  return hints;
}

std::string hints_text(const name_hints& hints) {
  struct group {
    // Points into `hints`, which outlives the groups.
    const hint_source* source;
    std::vector<std::string> items;
  };
  std::vector<group> groups;
  // Keeps the groups sorted by folders_up, which tells names apart even where two folders are
  // spelled alike. With a size from folder 1 and then bits from the file, the search stops at the
  // folder's group and the file's goes in before it. Within a group the items keep the order of
  // the calls below.
  const auto add = [&](const hint_source& source, std::string item) {
    auto at = groups.begin();
    for (; at != groups.end(); ++at) {
      if (at->source->folders_up == source.folders_up) {
        at->items.push_back(std::move(item));
        return;
      }
      if (at->source->folders_up > source.folders_up) {
        break;
      }
    }
    groups.insert(at, group{&source, {std::move(item)}});
  };
  if (hints.size) {
    add(hints.size->source,
        size_text(hints.size->value.width, hints.size->value.height));
  }
  if (hints.rate) {
    add(hints.rate->source, rate_text(hints.rate->value));
  }
  if (hints.bits) {
    add(hints.bits->source, std::to_string(hints.bits->value) + " bits");
  }
  if (hints.chroma) {
    add(hints.chroma->source, chroma_text(hints.chroma->value));
  }
  if (hints.form) {
    add(hints.form->source, hints.form->value->name);
  }
  if (hints.transfer) {
    add(hints.transfer->source,
        hints.transfer->value == transfer_hint::pq ? "PQ" : "HLG");
  }
  std::string text;
  for (const group& g : groups) {
    if (!text.empty()) {
      text += "; ";
    }
    text += joined_list(g.items, "and");
    text += g.source->folders_up > 0 ? " from the folder " : " from the name ";
    text += g.source->name;
  }
  return text;
}

}  // namespace planejoin
