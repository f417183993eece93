#ifndef PLANEJOIN_KERNELS_INTERLEAVE_TABLES_HPP
#define PLANEJOIN_KERNELS_INTERLEAVE_TABLES_HPP

// The constant lanes of the x86 targets' byte shuffles and permutes, worked
// out at compile time: the same numbers for every target that uses them
// (target_specific-inl.h), so they live outside the targets' namespaces.

#include <cstdint>

#include "lib/stages/conversion.hpp"

namespace planejoin::kernel {

// Constant lanes for byte shuffles and permutes, aligned for whole loads.
template <typename T, int lanes>
struct alignas(64) index_table {
  T lane[lanes];
};

// AVX-512 VBMI: two-source permutes that interleave the lower or upper
// halves of two whole vectors, of bytes or of 16-bit lanes.
template <typename T, int lanes>
constexpr index_table<T, lanes> zip_indices(int half) {
  index_table<T, lanes> t{};
  for (int i = 0; i < lanes / 2; ++i) {
    t.lane[2 * i] = static_cast<T>(half * lanes / 2 + i);
    t.lane[2 * i + 1] = static_cast<T>(lanes + half * lanes / 2 + i);
  }
  return t;
}

constexpr index_table<std::uint8_t, 64> byte_zips[2] = {
    zip_indices<std::uint8_t, 64>(0), zip_indices<std::uint8_t, 64>(1)};
constexpr index_table<std::uint16_t, 32> word_zips[2] = {
    zip_indices<std::uint16_t, 32>(0), zip_indices<std::uint16_t, 32>(1)};

// AVX-512 VBMI: the pixels' components in bytes, limited to 0..255, in the
// places the saturating packs leave them: red and green of pixels 0..31 in
// one vector and of 32..63 in another, each 128-bit lane holding the red of
// 8 pixels and then their green; the blue of all 64 in a third, lane i
// holding pixels 8i.. and then 32 + 8i...
constexpr int red_green_position(int pixel, int component) {
  return 16 * ((pixel % 32) / 8) + 8 * component + pixel % 8;
}
constexpr int blue_position(int pixel) {
  return 16 * ((pixel % 32) / 8) + pixel % 8 + (pixel >= 32 ? 8 : 0);
}

// Output bytes first..first+63 of 64 pixels, from the red-green vector of
// their half (indices 0..63) and the blue vector (64..127).
constexpr index_table<std::uint8_t, 64> interleave(int first) {
  index_table<std::uint8_t, 64> t{};
  for (int i = 0; i < 64; ++i) {
    const int byte = first + i;
    const int pixel = byte / 3 < 64 ? byte / 3 : 63;
    const int component = byte % 3;
    t.lane[i] = static_cast<std::uint8_t>(
        component == 2 ? 64 + blue_position(pixel)
                       : red_green_position(pixel, component));
  }
  return t;
}

// The output of 64 pixels in four pieces: bytes 0..63 and 64..95 from the
// first half's pixels, 96..159 and 160..191 from the second half's.
constexpr int piece_first[4] = {0, 64, 96, 160};
constexpr index_table<std::uint8_t, 64> interleave_index[4] = {
    interleave(0), interleave(64), interleave(96), interleave(160)};

// SSE4, AVX2 and AVX-512 without a byte permute across 128-bit blocks: each
// block is interleaved on its own. After the saturating packs of the
// unpack order, block i of three vectors holds the components of pixels
// 16i..16i+15: red then green of the first eight, red then green of the
// last eight, and the blue of all sixteen; their 48 output bytes are three
// pieces of 16. Each piece's shuffle reads fewer than 16 bytes of red and
// green, and the blue it takes fits the bytes it leaves: so the blue is
// shuffled once to sit there for all three pieces, each piece is a blend
// of its red-green source with that blue, and one in-block shuffle puts it
// in order (the middle piece's source is itself a blend of both red-green
// vectors, whose bytes it reads lie in 32-bit lanes of their own). Four
// shuffles and four blends a block, where shuffling each source into each
// piece and joining them took seven shuffles and four ors (and the generic
// interleaving store, nine and six).
constexpr int piece_pixel(int piece, int i) {
  return (16 * piece + i) / 3;
}
constexpr int piece_component(int piece, int i) {
  return (16 * piece + i) % 3;
}

// The piece holding a pixel's blue.
constexpr int blue_piece(int pixel) {
  return (3 * pixel + 2) / 16;
}

// The byte of its red-green vector holding a pixel's red or green.
constexpr int red_green_byte(int pixel, int component) {
  return 8 * component + pixel % 8;
}

// The bytes of its red-green source a piece reads, one bit a byte.
constexpr unsigned red_green_read(int piece) {
  unsigned read = 0;
  for (int i = 0; i < 16; ++i) {
    if (piece_component(piece, i) != 2) {
      read |= 1u << red_green_byte(piece_pixel(piece, i),
                                   piece_component(piece, i));
    }
  }
  return read;
}

// Where the arranged blue holds each pixel's blue: in a byte its piece's
// red and green leave, the lowest not taken.
struct blue_layout {
  int place[16];
};
constexpr blue_layout arrange_blue() {
  blue_layout b{};
  unsigned taken = 0;
  for (int pixel = 0; pixel < 16; ++pixel) {
    const unsigned open = ~red_green_read(blue_piece(pixel)) & ~taken & 0xffffu;
    if (open == 0) {
      conversion_detail::fails_to_derive(
          "a piece's blue does not fit beside its red and green");
    }
    b.place[pixel] = __builtin_ctz(open);
    taken |= 1u << b.place[pixel];
  }
  return b;
}
constexpr blue_layout blue_places = arrange_blue();

// The first piece reads only the first eight pixels' red and green, the
// last piece only the last eight's, and the middle piece the first eight's
// from odd 32-bit lanes and the last eight's from even ones, so that a
// blend of whole lanes gives it both.
constexpr bool pieces_read_their_sources() {
  for (int piece = 0; piece < 3; ++piece) {
    for (int i = 0; i < 16; ++i) {
      const int pixel = piece_pixel(piece, i);
      const int c = piece_component(piece, i);
      const bool odd_lane = red_green_byte(pixel, c) / 4 % 2 == 1;
      const bool holds = c == 2 || (piece == 0   ? pixel < 8
                                    : piece == 2 ? pixel >= 8
                                                 : odd_lane == (pixel < 8));
      if (!holds) {
        return false;
      }
    }
  }
  return true;
}
static_assert(pieces_read_their_sources());

// The in-block shuffle arranging the blue.
constexpr index_table<std::uint8_t, 16> blue_arrangement() {
  index_table<std::uint8_t, 16> t{};
  for (int pixel = 0; pixel < 16; ++pixel) {
    t.lane[blue_places.place[pixel]] = static_cast<std::uint8_t>(pixel);
  }
  return t;
}

// One bit for each byte of the arranged blue a piece takes.
constexpr unsigned blue_bytes_of(int piece) {
  unsigned bytes = 0;
  for (int pixel = 0; pixel < 16; ++pixel) {
    if (blue_piece(pixel) == piece) {
      bytes |= 1u << blue_places.place[pixel];
    }
  }
  return bytes;
}

// The in-block shuffle putting a piece's blend in output order.
constexpr index_table<std::uint8_t, 16> piece_order(int piece) {
  index_table<std::uint8_t, 16> t{};
  for (int i = 0; i < 16; ++i) {
    const int pixel = piece_pixel(piece, i);
    const int c = piece_component(piece, i);
    t.lane[i] = static_cast<std::uint8_t>(c == 2 ? blue_places.place[pixel]
                                                 : red_green_byte(pixel, c));
  }
  return t;
}

// The same bits as 0xff bytes, for the targets whose blends take a vector.
constexpr index_table<std::uint8_t, 16> bytes_as_lanes(unsigned bytes) {
  index_table<std::uint8_t, 16> t{};
  for (int i = 0; i < 16; ++i) {
    t.lane[i] = (bytes >> i & 1) != 0 ? 0xff : 0;
  }
  return t;
}

constexpr index_table<std::uint8_t, 16> blue_order = blue_arrangement();
constexpr unsigned piece_blue[3] = {blue_bytes_of(0), blue_bytes_of(1),
                                    blue_bytes_of(2)};
constexpr index_table<std::uint8_t, 16> piece_blue_lanes[3] = {
    bytes_as_lanes(piece_blue[0]), bytes_as_lanes(piece_blue[1]),
    bytes_as_lanes(piece_blue[2])};
constexpr index_table<std::uint8_t, 16> piece_orders[3] = {
    piece_order(0), piece_order(1), piece_order(2)};

// Two-byte components, most significant byte first, 8 pixels of each
// 128-bit block: 48 bytes, three pieces of eight words. The words of a
// block hold its pixels in order, or, after the saturating packs of even
// and odd sums (`packed`), pixels 0, 2, 4, 6 and then 1, 3, 5, 7. Each
// component is first arranged so that the words each piece takes of the
// three never share a place (in pixel order, pixel q of red, green and blue
// in words q, q + 3 and q + 6, mod 8; after the packs, red as it stands and
// green and blue in places found for it): then each piece is two word
// blends of the arranged components and one shuffle that orders its words
// and swaps their bytes. Five shuffles and six blends a block, where
// shuffling each component into each piece and joining them took nine
// shuffles and six ors, and exchanging the bytes three more.
constexpr int wide_word(int pixel, bool packed) {
  return packed ? pixel / 2 + 4 * (pixel % 2) : pixel;
}

// The word of its arranged component that holds a pixel.
constexpr int packed_places[3][8] = {{0, 4, 1, 5, 2, 6, 3, 7},
                                     {2, 3, 5, 0, 7, 1, 4, 6},
                                     {6, 7, 1, 3, 4, 0, 2, 5}};
constexpr int wide_place(int component, int pixel, bool packed) {
  return packed ? packed_places[component][pixel] : (pixel + 3 * component) % 8;
}

// The in-block shuffle arranging a component, and whether it moves any.
constexpr index_table<std::uint8_t, 16> wide_arrangement(int component,
                                                         bool packed) {
  index_table<std::uint8_t, 16> t{};
  for (int pixel = 0; pixel < 8; ++pixel) {
    const int to = wide_place(component, pixel, packed);
    const int from = wide_word(pixel, packed);
    t.lane[2 * to] = static_cast<std::uint8_t>(2 * from);
    t.lane[2 * to + 1] = static_cast<std::uint8_t>(2 * from + 1);
  }
  return t;
}
constexpr bool wide_arranges(int component, bool packed) {
  for (int pixel = 0; pixel < 8; ++pixel) {
    if (wide_place(component, pixel, packed) != wide_word(pixel, packed)) {
      return true;
    }
  }
  return false;
}

// One bit for each arranged word of `component` that a piece takes.
constexpr unsigned wide_piece_words(int piece, int component, bool packed) {
  unsigned words = 0;
  for (int w = 0; w < 8; ++w) {
    const int word = 8 * piece + w;
    if (word % 3 == component) {
      words |= 1u << wide_place(component, word / 3, packed);
    }
  }
  return words;
}

constexpr bool wide_pieces_fit(bool packed) {
  for (int c = 0; c < 3; ++c) {
    unsigned places = 0;
    for (int pixel = 0; pixel < 8; ++pixel) {
      places |= 1u << wide_place(c, pixel, packed);
    }
    if (places != 0xff) {
      return false;
    }
  }
  for (int piece = 0; piece < 3; ++piece) {
    const unsigned r = wide_piece_words(piece, 0, packed);
    const unsigned g = wide_piece_words(piece, 1, packed);
    const unsigned b = wide_piece_words(piece, 2, packed);
    if ((r & g) != 0 || (r & b) != 0 || (g & b) != 0 || (r | g | b) != 0xff) {
      return false;
    }
  }
  return true;
}
static_assert(wide_pieces_fit(false) && wide_pieces_fit(true));
static_assert(!wide_arranges(0, false) && !wide_arranges(0, true));

// The in-block shuffle putting a piece's blend in output order, each
// word's bytes exchanged.
constexpr index_table<std::uint8_t, 16> wide_piece_order(int piece,
                                                         bool packed) {
  index_table<std::uint8_t, 16> t{};
  for (int w = 0; w < 8; ++w) {
    const int word = 8 * piece + w;
    const int place = wide_place(word % 3, word / 3, packed);
    t.lane[2 * w] = static_cast<std::uint8_t>(2 * place + 1);
    t.lane[2 * w + 1] = static_cast<std::uint8_t>(2 * place);
  }
  return t;
}

constexpr index_table<std::uint8_t, 16> wide_arrangements[2][3] = {
    {wide_arrangement(0, false), wide_arrangement(1, false),
     wide_arrangement(2, false)},
    {wide_arrangement(0, true), wide_arrangement(1, true),
     wide_arrangement(2, true)}};
constexpr index_table<std::uint8_t, 16> wide_piece_orders[2][3] = {
    {wide_piece_order(0, false), wide_piece_order(1, false),
     wide_piece_order(2, false)},
    {wide_piece_order(0, true), wide_piece_order(1, true),
     wide_piece_order(2, true)}};

// AVX-512 VBMI: output bytes 64k.. of 32 pixels of two-byte components,
// from red (indices 0..63) and green (64..127), and the bytes of those
// that are blue from the blue vector (mask bits, indices 0..63).
struct wide_permute {
  index_table<std::uint8_t, 64> red_green;
  index_table<std::uint8_t, 64> blue;
  std::uint64_t blue_bytes;
};

constexpr wide_permute wide_permutes_of(int k, bool packed) {
  wide_permute p{};
  for (int i = 0; i < 64; ++i) {
    const int byte = 64 * k + i;
    const int word = byte / 2;
    const int pixel = word / 3;
    const int component = word % 3;
    const int at = 8 * (pixel / 8) + wide_word(pixel % 8, packed);
    const int from = 2 * at + 1 - byte % 2;
    if (component == 2) {
      p.blue.lane[i] = static_cast<std::uint8_t>(from);
      p.blue_bytes |= std::uint64_t{1} << i;
    } else {
      p.red_green.lane[i] = static_cast<std::uint8_t>(64 * component + from);
    }
  }
  return p;
}

constexpr wide_permute wide_permutes[2][3] = {
    {wide_permutes_of(0, false), wide_permutes_of(1, false),
     wide_permutes_of(2, false)},
    {wide_permutes_of(0, true), wide_permutes_of(1, true),
     wide_permutes_of(2, true)}};

// AVX-512 without VBMI: output words 32k.. of 32 pixels of two-byte
// components (their bytes exchanged before), from red (indices 0..31) and
// green (32..63), and those that are blue from the blue vector (mask bits).
struct wide_word_permute {
  index_table<std::uint16_t, 32> red_green;
  index_table<std::uint16_t, 32> blue;
  std::uint32_t blue_words;
};

constexpr wide_word_permute wide_word_permutes_of(int k, bool packed) {
  wide_word_permute p{};
  for (int i = 0; i < 32; ++i) {
    const int word = 32 * k + i;
    const int pixel = word / 3;
    const int component = word % 3;
    const int at = 8 * (pixel / 8) + wide_word(pixel % 8, packed);
    if (component == 2) {
      p.blue.lane[i] = static_cast<std::uint16_t>(at);
      p.blue_words |= std::uint32_t{1} << i;
    } else {
      p.red_green.lane[i] = static_cast<std::uint16_t>(32 * component + at);
    }
  }
  return p;
}

constexpr wide_word_permute wide_word_permutes[2][3] = {
    {wide_word_permutes_of(0, false), wide_word_permutes_of(1, false),
     wide_word_permutes_of(2, false)},
    {wide_word_permutes_of(0, true), wide_word_permutes_of(1, true),
     wide_word_permutes_of(2, true)}};

}  // namespace planejoin::kernel

#endif  // PLANEJOIN_KERNELS_INTERLEAVE_TABLES_HPP
