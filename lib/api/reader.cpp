// The library's public face (planejoin/planejoin.hpp): an input opened
// once, its frames converted one by one through the same steps as the
// program's.

#include <cstring>
#include <string>
#include <tuple>

#include "lib/form/image_geometry.hpp"
#include "lib/request/conversion_request.hpp"
#include "lib/run/convert_frame.hpp"
#include "lib/run/frame_checks.hpp"
#include "lib/source/input.hpp"
#include "lib/stages/conversion_path.hpp"
#include "lib/support/message_text.hpp"
#include "planejoin/planejoin.hpp"

namespace planejoin {

namespace {

error refused(std::string reason) {
  return {failure_kind::refused, std::move(reason)};
}

// The entry of `table` whose name is `name`, in any case, or null.
template <class Row, std::size_t count>
const Row* named(const Row (&table)[count], const std::string& name) {
  for (const Row& row : table) {
    // With equal lengths, a matching ending is the whole name: "xpq" ends in "pq" but is one
    // letter longer, so it is not taken for it.
    if (name.size() == std::strlen(row.name) &&
        ends_with_any_case(name, row.name)) {
      return &row;
    }
  }
  return nullptr;
}

// "a, b or c" of a table's names.
template <class Row, std::size_t count>
std::string names_of(const Row (&table)[count]) {
  std::vector<std::string> names;
  for (const Row& row : table) {
    names.emplace_back(row.name);
  }
  // The list comes from the same table that `named` searches, so a refusal offers the names that
  // would be accepted.
  return joined_list(names, "or");
}

}  // namespace

// Held on the heap behind the reader's unique_ptr, so moving a reader leaves these strings where
// they are. The requests keep c_str() pointers into `options`, `width_text` and `height_text`,
// which must not change once open has filled them in.
struct reader::state {
  // The words the request points into, and the request as the options
  // make it (opened anew for each frame of regular files) and as the
  // input settled it.
  frame_options options;
  std::string width_text;
  std::string height_text;
  conversion_request asked;
  conversion_request request;
  run_input input;
  image_geometry image{};
  const conversion_path* path = nullptr;
  bool opened_once = false;
};

reader::reader(std::unique_ptr<state> state) : state_(std::move(state)) {}
// Defaulted here, where `state` is complete, because unique_ptr must see the whole type to delete
// it. A reader that was moved from holds null, and its accessors would dereference that.
reader::reader(reader&& other) noexcept = default;
reader& reader::operator=(reader&& other) noexcept = default;
reader::~reader() = default;

result<reader> reader::open(const frame_options& options) {
  silent_observer quiet;
  // `quiet` lives only for this call, so the reader must not keep a reference to it; convert is
  // given an observer of its own.
  return open(options, quiet);
}

// Fills `asked` from the options, refusing what does not fit before any file is opened, then
// settles it, opens the input with a copy and works out the image's geometry. The state goes to
// the reader only at the end, so every early return frees it.
result<reader> reader::open(const frame_options& options, observer& watch) {
  auto s = std::make_unique<state>();
  s->options = options;
  const frame_options& o = s->options;
  conversion_request& d = s->asked;
  d.base = o.input.c_str();
  const bool sized = o.width.has_value() && o.height.has_value();
  if (o.width.has_value() != o.height.has_value()) {
    return refused("give the width and the height of " + o.input +
                   ", or neither for a Y4M file, whose header gives them");
  }
  d.one_file = o.one_file || names_one_file(o.input);
  // Three plane files carry no size, so an input such as "pic" without one is tried as a single
  // file, on condition that it is Y4M. Where it is not, open_input reports `not_one_file` and the
  // refusal further down asks for the size.
  if (!d.one_file && !sized) {
    d.one_file = true;
    d.one_file_if_y4m = true;
  }
  if (sized) {
    s->width_text = std::to_string(*o.width);
    s->height_text = std::to_string(*o.height);
    // Only the lower bound needs a test: an int32_t cannot hold more than the 2147483647 the
    // message names.
    for (const auto& [value, name] :
         {std::pair{*o.width, "width"}, std::pair{*o.height, "height"}}) {
      if (value < 1) {
        return refused(std::string(name) + " " + std::to_string(value) +
                       ": give a number from 1 to 2147483647");
      }
    }
    d.width_text = s->width_text.c_str();
    d.height_text = s->height_text.c_str();
    d.width = {dimension_fault::none, *o.width};
    d.height = {dimension_fault::none, *o.height};
  }
  // An empty name leaves the request's own default in place. The checks below dereference
  // `d.format` without a null test, so that default must point to a format.
  if (!o.pix_fmt.empty()) {
    d.format = named(plane_formats, o.pix_fmt);
    if (d.format == nullptr) {
      return refused(quoted(o.pix_fmt) + ": the planes' form is one of " +
                     names_of(plane_formats));
    }
    d.format_argument = o.pix_fmt.c_str();
  }
  if (!o.matrix.empty()) {
    const matrix_name* m = named(matrix_names, o.matrix);
    if (m == nullptr) {
      return refused(quoted(o.matrix) + ": the matrix is one of " +
                     names_of(matrix_names));
    }
    d.matrix = m->matrix;
  }
  if (!o.chroma_loc.empty()) {
    const chroma_siting_name* siting = named(chroma_sitings, o.chroma_loc);
    if (siting == nullptr) {
      return refused(quoted(o.chroma_loc) + ": the chroma location is one of " +
                     names_of(chroma_sitings));
    }
    d.siting = siting->siting;
  }
  // Tests whether the option was given, not its value: false asks for cropping, and both answers
  // count as a layout given.
  if (o.keep_odd) {
    d.layout = *o.keep_odd ? plane_layout::keep : plane_layout::crop;
    d.layout_given = true;
  }
  d.range_studio = o.studio_range;
  if (o.bilinear) {
    d.filter = *o.bilinear ? chroma_filter::bilinear : chroma_filter::nearest;
  }
  d.video = o.video;
  if (o.out_depth != 0 &&
      (o.out_depth < output_depth_least || o.out_depth > output_depth_most)) {
    return refused("an image has 8 to 16 bits a component, not " +
                   std::to_string(o.out_depth));
  }
  d.output_bits = o.out_depth;
  if (!o.transfer.empty()) {
    const transfer_name* t = named(transfer_names, o.transfer);
    if (t == nullptr) {
      return refused(quoted(o.transfer) + ": the transfer is one of " +
                     names_of(transfer_names));
    }
    d.hdr.transfer = t->transfer;
  }
  if (!o.primaries.empty()) {
    const primaries_name* p = named(primaries_names, o.primaries);
    if (p == nullptr) {
      return refused(quoted(o.primaries) + ": the primaries are one of " +
                     names_of(primaries_names));
    }
    d.hdr.primaries = p->primaries;
  }
  if (!o.tone_map.empty()) {
    const tone_mapping_name* t = named(tone_mapping_names, o.tone_map);
    if (t == nullptr) {
      return refused(quoted(o.tone_map) + ": the tone map is one of " +
                     names_of(tone_mapping_names));
    }
    d.hdr.tone = t->tone;
  }
  for (const auto& [given, into, what] :
       {std::tuple{o.peak, &d.hdr.peak, "peak"},
        std::tuple{o.sdr_white, &d.hdr.sdr_white, "SDR white"}}) {
    // Written as the negation of "in range" so that a NaN, which fails both comparisons, is
    // refused too; testing for below 1 or above 10000 would let it through.
    if (given && !(*given >= 1 && *given <= 10000)) {
      return refused(std::string("the ") + what +
                     " is a luminance from 1 to 10000 cd/m2, not " +
                     std::to_string(*given));
    }
    *into = given;
  }
  if (!o.content_light.empty()) {
    d.hdr.light = read_content_light(o.content_light);
    if (!d.hdr.light) {
      return refused(quoted(o.content_light) +
                     ": the content light is MAXCLL or MAXCLL,MAXFALL in "
                     "whole cd/m2, 0 to 65535");
    }
  }
  if (!o.mastering_display.empty()) {
    d.hdr.mastering = read_mastering_display(o.mastering_display);
    if (!d.hdr.mastering) {
      return refused(quoted(o.mastering_display) +
                     ": the mastering display is "
                     "G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min), x and y in "
                     "0.00002, the luminances in 0.0001 cd/m2");
    }
  }
  // Has to come after all the HDR fields are filled in, since it looks at them together.
  if (!d.hdr.asked() && d.hdr.anything_beside()) {
    return refused(
        "the primaries, tone map and light are for HDR planes, which only "
        "the transfer says they are: give it as pq or hlg");
  }
  if (studio_range_of(d) && d.format->full_range_only) {
    return refused(std::string(d.format->name) +
                   " planes are full range and take no studio-range "
                   "expansion");
  }
  // By now `one_file` is also set for inputs without a size, so this stops only a sized set of
  // three files: "pic" at 1280x720 as nv12 has no separate U and V files to read.
  if (!d.one_file && d.format->order != chroma_order::planar) {
    return refused(std::string(d.format->name) +
                   " planes are read from one file (luma, then the chroma "
                   "interleaved)");
  }
  settle_conversion(d, *d.format);
  s->path = &fastest_conversion_path();
  // open_input works on this copy, so `asked` stays as the options and settle_conversion left it,
  // ready for convert to open the files again.
  s->request = s->asked;
  result<run_input> opened = open_input(s->request);
  if (!opened) {
    return opened.take_failure();
  }
  if (opened->not_one_file) {
    return refused(o.input +
                   " is no Y4M file: give the width and height of its planes");
  }
  // These notes are said once, when the reader is opened; convert does not repeat them when it
  // opens the files again.
  for (const std::string* line :
       {&opened->from_name, &opened->name_not_taken, &opened->transfer_note}) {
    if (!line->empty()) {
      watch.say(*line);
    }
  }
  // Comes before the geometry, which is computed from the size, layout and form the request holds
  // after this step.
  read_odd_sizes_as_the_files_hold_them(*opened, s->request, watch);
  result<image_geometry> image =
      geometry_of(s->request.width.value, s->request.height.value,
                  s->request.layout, s->request.form);
  if (!image) {
    return image.take_failure();
  }
  s->image = *image;
  s->input = std::move(*opened);
  return reader(std::move(s));
}

std::int32_t reader::width() const {
  return state_->image.columns;
}

std::int32_t reader::height() const {
  return state_->image.rows;
}

std::int32_t reader::bits() const {
  return state_->image.form.output_bits;
}

std::size_t reader::image_bytes() const {
  return static_cast<std::size_t>(state_->image.image_bytes);
}

const char* reader::pix_fmt() const {
  return state_->request.format->name;
}

bool reader::from_pipe() const {
  return read_from_pipe(state_->input);
}

result<std::uint64_t> reader::frames() {
  if (from_pipe()) {
    return refused(files_text(state_->input) +
                   " comes through a pipe, whose frames are not counted "
                   "before they are read");
  }
  return frames_held(state_->input, state_->request, state_->image);
}

result<bool> reader::convert(std::uint64_t frame,
                             const image_target& target,
                             observer& watch) {
  state& s = *state_;
  // A copy for this call, so the frame number does not carry over into the reader's request.
  conversion_request request = s.request;
  request.frame = frame;
  run_input* input = &s.input;
  // Declared outside the block because `input` may point to it until convert_frame has returned.
  run_input reopened;
  if (!read_from_pipe(s.input) && s.opened_once) {
    // Regular files are found afresh for every frame after the first,
    // which the streams opened with the reader read.
    conversion_request again = s.asked;
    // Only the newly opened streams are used from here: the request and geometry remain those
    // settled in open. After convert(5), convert(2) therefore reads from fresh streams with the
    // same image size.
    result<run_input> opened = open_input(again);
    if (!opened) {
      return opened.take_failure();
    }
    reopened = std::move(*opened);
    input = &reopened;
  }
  // A pipe cannot go back. With `frames_read` at 3, frames 0 to 2 are refused, while frame 3 or a
  // later one goes on to find_frame.
  if (read_from_pipe(s.input) && s.input.one_file &&
      frame < s.input.reading.frames_read) {
    return refused(files_text(s.input) + " comes through a pipe: frame " +
                   std::to_string(frame) + " has gone by");
  }
  // Set before the steps that can fail, so that after a failed first attempt the next call opens
  // regular files anew instead of using streams that may have moved.
  s.opened_once = true;
  PLANEJOIN_TRY(find_frame(*input, request, s.image));
  if (frame == 0) {
    PLANEJOIN_TRY(refuse_empty_planes(*input, request, s.image));
  }
  output_request output;
  std::FILE* stream = target.stream;
  switch (target.kind) {
    case image_target::format::ppm:
    case image_target::format::png:
      output.image = target.kind == image_target::format::png ? image_type::png
                                                              : image_type::ppm;
      // Numbers outside 0 to 2 are not refused but take the nearest end: -1 gives fast and 9 gives
      // smallest.
      output.effort = target.png_compression <= 0   ? png_effort::fast
                      : target.png_compression == 1 ? png_effort::small
                                                    : png_effort::smallest;
      if (!target.file.empty()) {
        output.output = target.file.c_str();
      } else if (stream == nullptr) {
        return refused("a converted frame needs a file, a stream or memory");
      }
      break;
    case image_target::format::rows:
      output.image = image_type::rows;
      output.memory = static_cast<std::uint8_t*>(target.memory);
      output.memory_bytes = target.memory_bytes;
      break;
  }
  result<frame_outcome> outcome =
      convert_frame(request, output, *input, s.image, *s.path,
                    plane_reading::ahead_where_it_pays, false, watch, stream);
  if (!outcome) {
    return outcome.take_failure();
  }
  // An incomplete image is a value here, not a failure. The result's own bool conversion tells
  // only that there was no failure, so a caller must also read the value with * to learn whether
  // the frame is whole.
  return !outcome->incomplete;
}

}  // namespace planejoin
