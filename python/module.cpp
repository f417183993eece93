// The Python module's native part: the program's decision of a command
// line, the library's input and conversion, into numpy arrays, with the GIL
// released while the planes are read and converted. planejoin/__init__.py
// makes the command line from Python's arguments.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/compare_run.hpp"
#include "app/info.hpp"
#include "app/refusals.hpp"
#include "lib/compare/comparison.hpp"
#include "lib/form/image_geometry.hpp"
#include "lib/pipeline/convert_planes.hpp"
#include "lib/run/convert_frame.hpp"
#include "lib/run/frame_checks.hpp"
#include "lib/run/sample_warnings.hpp"
#include "lib/source/input.hpp"
#include "lib/source/plane_reader.hpp"
#include "lib/stages/conversion_path.hpp"
#include "platform/processor_count.hpp"

namespace py = pybind11;

namespace planejoin {
namespace {

// The exception planejoin.Error, made by __init__.py and handed in.
py::object error_type;
// The category warn() issues under. Both objects are empty until _set_types hands them in, so that
// call has to come before a Source is made or compare is run.
py::object warning_type;

// Joins the lines with newlines into one message, sets it as Python's current exception and
// throws, which pybind11 carries back to the caller. It needs the GIL, so code that runs unlocked
// keeps its failure in an optional and raises after the unlocked scope has closed.
[[noreturn]] void raise(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += (text.empty() ? "" : "\n") + line;
  }
  PyErr_SetString(error_type.ptr(), text.c_str());
  throw py::error_already_set();
}

[[noreturn]] void raise(const error& failure) {
  std::vector<std::string> lines;
  for (const message_line& line : failure.lines()) {
    lines.push_back(line.text);
  }
  raise(lines);
}

// One Python warning per line. The level 3 counts Python frames: 1 is the code that called into
// this module, so the warning is put down to the code two calls further out. Under a filter that
// turns warnings into errors this throws, and what the caller would do next, such as raising a
// failure of its own, is not reached.
void warn(const std::vector<std::string>& lines) {
  py::module_ warnings = py::module_::import("warnings");
  for (const std::string& line : lines) {
    warnings.attr("warn")(line, warning_type, 3);
  }
}

// Two-byte components in the machine's order, in a loop the compiler
// makes vector code of.
void swap_bytes(std::uint8_t* memory, std::size_t count) {
  // `count` is in components, not bytes. The bytes 12 34 read as 0x3412 on a little-endian
  // machine, and the swap makes them 0x1234.
  auto* words = reinterpret_cast<std::uint16_t*>(memory);
  for (std::size_t i = 0; i < count; ++i) {
    words[i] = __builtin_bswap16(words[i]);
  }
}

// An input opened as the program opens it, its frames converted one by
// one: regular files found afresh for each frame, a pipe's in turn.
class source {
 public:
  explicit source(const std::vector<std::string>& words,
                  const std::vector<std::string>& plane_names) {
    // The words and names are copied into the object before pointers to them are taken:
    // asked_.plane_names holds the c_str() of names_, and asked_ is used again whenever the files
    // are reopened.
    words_ = words;
    names_ = plane_names;
    std::vector<const char*> argv{"planejoin"};
    for (const std::string& w : words_) {
      argv.push_back(w.c_str());
    }
    asked_ = decide_run(static_cast<int>(argv.size()), argv.data());
    if (asked_.refusal == operand_refusal::hdr_still_ppm) {
      // The arrays are rows, never a PPM image: the HDR still's signal goes
      // into them as into a PNG's.
      argv.insert(argv.begin() + 1, "--format=png");
      asked_ = decide_run(static_cast<int>(argv.size()), argv.data());
    }
    // Whatever the words ask for other than a conversion ends here as planejoin.Error, a refusal
    // that outlived the second decision included.
    if (asked_.request != run_request::convert) {
      raise(refusal_lines(asked_));
    }
    if (names_.size() == 3) {
      for (int p = 0; p < 3; ++p) {
        asked_.plane_names[p] = names_[p].c_str();
      }
    }
    // From here the two part: asked_ stays as the command line gave it, to start each reopening
    // from, while decision_ is the one handed to the opening and the odd-size reading, and the one
    // the geometry is worked out from.
    decision_ = asked_;
    kept_lines said;
    {
      // Opening a pipe or FIFO waits for its writer, which may be another
      // Python thread.
      std::optional<error> failure;
      {
        py::gil_scoped_release unlocked;
        result<run_input> opened = open_input(decision_);
        if (opened) {
          input_ = std::move(*opened);
        } else {
          // Held until the GIL is back, since raise makes Python objects.
          failure = opened.take_failure();
        }
      }
      if (failure) {
        raise(*failure);
      }
    }
    if (const std::vector<std::string> refused =
            opened_input_refusals(asked_, input_.not_one_file, decision_);
        !refused.empty()) {
      raise(refused);
    }
    read_odd_sizes_as_the_files_hold_them(input_, decision_, said);
    result<image_geometry> image =
        geometry_of(decision_.width.value, decision_.height.value,
                    decision_.layout, decision_.form);
    if (!image) {
      raise(image.failure());
    }
    image_ = *image;
    // Kept as well as warned about, because info_json gives these lines to its answer later.
    opening_said_ = said.lines;
    warn(said.lines);
  }

  std::int32_t width() const { return image_.columns; }
  std::int32_t height() const { return image_.rows; }
  // This depth picks the element type of convert's array, and sample_bits picks that of planes. A
  // 10-bit input converted to 8 bits gives uint8 from convert and uint16 from planes.
  std::int32_t bits() const { return image_.form.output_bits; }
  std::int32_t sample_bits() const { return image_.form.sample_bits; }
  std::string pix_fmt() const { return decision_.format->name; }
  bool from_pipe() const { return read_from_pipe(input_); }

  // A pipe at its end, between frames.
  bool at_end() {
    // The optional is there so that the result can be made inside the unlocked scope and read
    // outside it. Hence `!*end` asks whether the look at the pipe failed, and `**end` is the
    // answer itself.
    std::optional<result<bool>> end;
    {
      py::gil_scoped_release unlocked;
      end.emplace(pipe_at_end(input_));
    }
    if (!*end) {
      raise(end->failure());
    }
    return **end;
  }

  // What --info=json says of the input, as JSON.
  std::string info_json() {
    // The flags go on a copy, so that later conversions still run from a decision that asks for no
    // info.
    run_decision d = decision_;
    d.info = true;
    d.info_json = true;
    std::string answer;
    {
      py::gil_scoped_release unlocked;
      answer = info_answer(d, input_, image_, fastest_conversion_path(),
                           opening_said_);
    }
    return answer;
  }

  // None for a pipe, whose frames cannot be counted before it ends.
  std::optional<std::uint64_t> frames() {
    if (from_pipe()) {
      return std::nullopt;
    }
    result<std::uint64_t> held = frames_held(input_, decision_, image_);
    if (!held) {
      raise(held.failure());
    }
    return *held;
  }

  // Frame `frame` as an array of rows x columns x 3 components.
  py::array convert(std::uint64_t frame) {
    // Finding the frame comes first: it raises for a frame that cannot be had before an array is
    // made for it, and it leaves the input at the frame that convert_frame then reads.
    run_input* input = frame_input(frame);
    const bool wide = image_.form.output_bits > 8;
    const std::vector<py::ssize_t> shape{image_.rows, image_.columns, 3};
    py::array image = wide ? py::array(py::dtype::of<std::uint16_t>(), shape)
                           : py::array(py::dtype::of<std::uint8_t>(), shape);
    // The pointer is taken while the GIL is held; the conversion then writes straight into the
    // array's memory. image_bytes has to equal the array's size: 1920 x 1080 at two bytes a
    // component is 12441600 bytes, or 6220800 components to swap.
    auto* memory = static_cast<std::uint8_t*>(image.mutable_data());
    kept_lines said;
    std::optional<error> failure;
    {
      py::gil_scoped_release unlocked;
      output_request output;
      output.image = image_type::rows;
      output.memory = memory;
      output.memory_bytes = static_cast<std::size_t>(image_.image_bytes);
      conversion_request request = decision_;
      // The same test as in frame_input, and the two have to agree. Frame 0 stays unset where the
      // command line named no frame, so that finding and converting work from the same request.
      if (frame != 0 || decision_.frame) {
        request.frame = frame;
      }
      result<frame_outcome> outcome = convert_frame(
          request, output, *input, image_, fastest_conversion_path(),
          plane_reading::ahead_where_it_pays, false, said);
      if (!outcome) {
        failure = outcome.take_failure();
      } else if (wide) {
        // The image's components are most significant byte first; numpy's
        // are the machine's.
        swap_bytes(memory, static_cast<std::size_t>(image_.image_bytes) / 2);
      }
    }
    // Warnings go out before a failure is raised, so what was said on the way to the failure is
    // not lost.
    warn(said.lines);
    if (failure) {
      raise(*failure);
    }
    return image;
  }

  // Frame `frame`'s planes as they are read: three arrays of samples at
  // their depth (two chroma planes apart where they are interleaved).
  py::tuple planes(std::uint64_t frame) {
    run_input* input = frame_input(frame);
    const image_geometry& g = image_;
    const bool deep = g.form.sample_bits > 8;
    // chroma_row_bytes is the row of one chroma plane, even where the file interleaves two. With
    // 1920 bytes of 10-bit samples that makes 960 columns.
    const auto chroma_columns =
        static_cast<py::ssize_t>(g.chroma_row_bytes / (deep ? 2 : 1));
    // Where chroma has half the rows there is one chroma row for each pair of luma rows: 1080 rows
    // make 540.
    const auto chroma_rows = static_cast<py::ssize_t>(
        halves_rows(g.form.chroma) ? g.pairs
                                   : static_cast<std::uint64_t>(g.rows));
    // An array made this way is contiguous, row after row, which is what lets read_planes find row
    // r at r times the bytes of a row.
    const auto make = [&](py::ssize_t rows, py::ssize_t columns) {
      const std::vector<py::ssize_t> shape{rows, columns};
      return deep ? py::array(py::dtype::of<std::uint16_t>(), shape)
                  : py::array(py::dtype::of<std::uint8_t>(), shape);
    };
    py::array y = make(g.rows, g.columns);
    py::array u = make(chroma_rows, chroma_columns);
    py::array v = make(chroma_rows, chroma_columns);
    kept_lines said;
    std::optional<error> failure;
    {
      py::gil_scoped_release unlocked;
      failure =
          read_planes(*input, static_cast<std::uint8_t*>(y.mutable_data()),
                      static_cast<std::uint8_t*>(u.mutable_data()),
                      static_cast<std::uint8_t*>(v.mutable_data()), said);
    }
    warn(said.lines);
    if (failure) {
      raise(*failure);
    }
    return py::make_tuple(y, u, v);
  }

 private:
  // The input with frame `frame` found in it.
  run_input* frame_input(std::uint64_t frame) {
    // frames_read is the number of the next frame the pipe can give: at 3, frames 0 to 2 have gone
    // by, so 2 is refused and 3 goes on.
    if (from_pipe() && input_.one_file && frame < input_.reading.frames_read) {
      raise(std::vector<std::string>{files_text(input_) +
                                     " comes through a pipe: frame " +
                                     std::to_string(frame) + " has gone by"});
    }
    // The first call uses the input the constructor opened. The GIL is released below while
    // input_, reopened_ and opened_once_ may change, so one Source serves one call at a time.
    run_input* input = &input_;
    std::optional<error> failure;
    {
      // A pipe's frames before it are read through here.
      py::gil_scoped_release unlocked;
      if (!read_from_pipe(input_) && opened_once_) {
        // Regular files are found afresh for every frame after the first.
        run_decision again = asked_;
        // A copy of asked_ is opened, not of decision_, so each opening starts from the command
        // line and not from what an earlier opening settled.
        result<run_input> opened = open_input(again);
        if (opened) {
          // The opened input is kept in a member because its address is returned. That pointer
          // holds good until the next call replaces the input.
          reopened_ = std::move(*opened);
          input = &reopened_;
        } else {
          failure = opened.take_failure();
        }
      }
      if (!failure) {
        // Set before the search, so even a frame that is not found makes the next call open
        // regular files again.
        opened_once_ = true;
        conversion_request request = decision_;
        // Frame 0 of an input given no frame is read as the program reads
        // it.
        if (frame != 0 || decision_.frame) {
          request.frame = frame;
        }
        status found = find_frame(*input, request, image_);
        // Empty planes are looked for at frame 0 alone; for later frames the answer of find_frame
        // stands.
        if (found && frame == 0) {
          found = refuse_empty_planes(*input, request, image_);
        }
        if (!found) {
          failure = found.take_failure();
        }
      }
    }
    if (failure) {
      raise(*failure);
    }
    return input;
  }

  // The planes of the frame each stream is at, read whole (a plane that
  // comes short repeats its last samples, as the conversion reads it) and
  // normalised to their depth.
  std::optional<error> read_planes(run_input& input,
                                   std::uint8_t* y,
                                   std::uint8_t* u,
                                   std::uint8_t* v,
                                   observer& watch) {
    const image_geometry& g = image_;
    const bool interleaved = g.form.order != chroma_order::planar;
    const std::uint64_t chroma_rows = halves_rows(g.form.chroma)
                                          ? g.pairs
                                          : static_cast<std::uint64_t>(g.rows);
    const std::uint16_t fill = neutral_chroma(g.form.sample_bits);
    // An interleaved row carries both chroma planes, so it is twice as long: 960 bytes of U and
    // 960 of V are read as one row of 1920.
    const std::size_t chroma_row = g.chroma_row_bytes * (interleaved ? 2 : 1);
    plane_reader luma(g.luma_row_bytes, static_cast<std::uint64_t>(g.rows),
                      g.luma_bytes, 0, luma_read_block, g.form.sample_bits,
                      g.form.high_bits);
    plane_reader first(chroma_row, chroma_rows,
                       g.chroma_bytes * (interleaved ? 2 : 1), fill,
                       chroma_read_block, g.form.sample_bits, g.form.high_bits);
    // For interleaved chroma this reader has no rows and no bytes. It still exists so that the
    // reserving loop and the shortfall list below can treat three readers alike; next() is not
    // called on it.
    plane_reader second(
        interleaved ? 0 : g.chroma_row_bytes, interleaved ? 0 : chroma_rows,
        interleaved ? 0 : g.chroma_bytes, fill, chroma_read_block,
        g.form.sample_bits, g.form.high_bits);
    for (plane_reader* reader : {&luma, &first, &second}) {
      if (status reserved = reader->reserve(); !reserved) {
        // Returned, not raised: this runs without the GIL, and planes raises it once the lock is
        // back.
        return reserved.take_failure();
      }
    }
    for (std::uint64_t r = 0; r < static_cast<std::uint64_t>(g.rows); ++r) {
      // Each call of next() gives the following row, so rows have to be asked for in order and
      // once each. The row is copied out before the next call.
      std::memcpy(y + r * g.luma_row_bytes, luma.next(input.y.stream),
                  g.luma_row_bytes);
    }
    const std::size_t sample = g.form.sample_bits > 8 ? 2 : 1;
    for (std::uint64_t r = 0; r < chroma_rows; ++r) {
      std::uint8_t* const u_row = u + r * g.chroma_row_bytes;
      std::uint8_t* const v_row = v + r * g.chroma_row_bytes;
      if (!interleaved) {
        std::memcpy(u_row, first.next(input.u.stream), g.chroma_row_bytes);
        std::memcpy(v_row, second.next(input.v.stream), g.chroma_row_bytes);
        continue;
      }
      const std::uint8_t* pairs = first.next(input.u.stream);
      // The order decides which plane gets the first sample of a pair; where it is not U first,
      // the two destinations change places.
      const bool uv = g.form.order == chroma_order::interleaved_uv;
      // Runs once for each pair. With two-byte samples, i = 1 takes bytes 4 and 5 of the row for
      // the first plane and bytes 6 and 7 for the second, and both land at byte 2 of their rows.
      for (std::size_t i = 0; i < g.chroma_row_bytes / sample; ++i) {
        std::memcpy((uv ? u_row : v_row) + i * sample, pairs + 2 * i * sample,
                    sample);
        std::memcpy((uv ? v_row : u_row) + i * sample,
                    pairs + (2 * i + 1) * sample, sample);
      }
    }
    release_frame(input);
    warn_about_samples(
        input, decision_,
        {luma.shortfall(), first.shortfall(), second.shortfall()}, watch);
    return std::nullopt;
  }

  std::vector<std::string> words_;
  std::vector<std::string> names_;  // Y, U and V by names of their own
  run_decision asked_;
  run_decision decision_;
  run_input input_;
  run_input reopened_;
  image_geometry image_{};
  bool opened_once_ = false;
  std::vector<std::string> opening_said_;
};

// The scores of each frame as they come, kept for Python.
class kept_scores final : public comparison_listener {
 public:
  // Called while compare has the GIL released, so it fills C++ containers and leaves the Python
  // dicts to be made afterwards.
  void frame_compared(const frame_scores& scores) override {
    frames.push_back(scores);
    pooled.add(scores);
  }
  std::vector<frame_scores> frames;
  pooled_scores pooled;
};

// {"y": ..., "u": ..., "v": ..., "all": ...} of one figure, by index from
// `first` (0 PSNR, 4 SSIM), of whatever gives figure i.
template <class Figure>
py::dict planes_of(int first, Figure&& figure) {
  py::dict planes;
  const char* names[4] = {"y", "u", "v", "all"};
  for (int i = 0; i < 4; ++i) {
    // Figures lie in fours by plane, so with `first` 4 the index 5 is the SSIM of U and 7 that of
    // all planes together.
    planes[names[i]] = figure(first + i);
  }
  return planes;
}

// How far apart INPUT and OTHER are, frame by frame, as --report's JSON
// says it: {"frames": [...], "pooled": {...}, "first_difference": ...}.
py::dict compare(const std::vector<std::string>& words, int jobs) {
  std::vector<const char*> argv{"planejoin"};
  for (const std::string& w : words) {
    argv.push_back(w.c_str());
  }
  const run_decision asked =
      decide_run(static_cast<int>(argv.size()), argv.data());
  if (asked.request != run_request::convert) {
    raise(refusal_lines(asked));
  }
  // The opening and the odd-size reading work on this copy; `asked` stays as it was, since
  // opened_input_refusals is given both.
  run_decision d = asked;
  kept_lines said;
  kept_scores scores;
  std::optional<error> failure;
  // Refusals, a failure and the warnings are each gathered here while unlocked, then turned into
  // Python's after the scope.
  std::vector<std::string> refused;
  {
    py::gil_scoped_release unlocked;
    result<run_input> opened = open_input(d);
    if (!opened) {
      failure = opened.take_failure();
    } else {
      refused = opened_input_refusals(asked, opened->not_one_file, d);
      if (refused.empty()) {
        read_odd_sizes_as_the_files_hold_them(*opened, d, said);
        result<image_geometry> image =
            geometry_of(d.width.value, d.height.value, d.layout, d.form);
        if (!image) {
          failure = image.take_failure();
        } else {
          const comparison_request request =
              comparison_request_of(d, jobs, fastest_conversion_path());
          // The end value serves as the sign of success or failure; the scores themselves arrive
          // through `scores` during the call.
          result<comparison_end> end =
              compare_inputs(d, *opened, *image, request, said, scores);
          if (!end) {
            failure = end.take_failure();
          }
        }
      }
    }
  }
  // Warnings first, then refusals, then the failure. Either of the last two leaves by an
  // exception, so scores of a comparison that broke off are not returned.
  warn(said.lines);
  if (!refused.empty()) {
    raise(refused);
  }
  if (failure) {
    raise(*failure);
  }
  const metric_choice metrics = d.compare.metrics;
  // `of` gives figure i of one frame. A metric that was not asked for has no key at all, here and
  // in the pooled figures.
  const auto figures = [&](const auto& of) {
    py::dict kinds;
    if (metrics.psnr) {
      kinds["psnr"] = planes_of(0, of);
    }
    if (metrics.ssim) {
      kinds["ssim"] = planes_of(4, of);
    }
    return kinds;
  };
  py::list frames;
  // Stays None where no frame differs.
  py::object first_difference = py::none();
  for (const frame_scores& f : scores.frames) {
    py::dict frame = figures([&](int i) { return score(f, i); });
    frame["frame"] = f.frame;
    frames.append(frame);
    // The first frame in the list with a difference fills this in, and later ones are passed over
    // because it is no longer None.
    if (first_difference.is_none() && f.first_difference) {
      py::dict at;
      at["frame"] = f.frame;
      at["plane"] = plane_letters[f.first_difference->plane];
      at["row"] = f.first_difference->at.row;
      at["column"] = f.first_difference->at.column;
      at["a"] = f.first_difference->at.a;
      at["b"] = f.first_difference->at.b;
      first_difference = at;
    }
  }
  py::dict pooled;
  // The number beside each name is both the metric's first figure and the mark by which the test
  // below tells the two apart.
  for (const auto& [name, kind] :
       {std::pair{"psnr", 0}, std::pair{"ssim", 4}}) {
    if ((kind == 0 && !metrics.psnr) || (kind == 4 && !metrics.ssim)) {
      continue;
    }
    // Pooled figures have one level more than a frame's: pooled["psnr"]["min"]["y"] against
    // frame["psnr"]["y"].
    py::dict ways;
    ways["mean"] =
        planes_of(kind, [&](int i) { return scores.pooled.mean(i); });
    ways["min"] =
        planes_of(kind, [&](int i) { return scores.pooled.least(i); });
    ways["harmonic_mean"] =
        planes_of(kind, [&](int i) { return scores.pooled.harmonic_mean(i); });
    pooled[name] = ways;
  }
  py::dict answer;
  answer["frames"] = frames;
  answer["pooled"] = pooled;
  answer["first_difference"] = first_difference;
  return answer;
}

}  // namespace
}  // namespace planejoin

// The name has to match that of the built extension file, since Python's import looks for an init
// function named after it.
PYBIND11_MODULE(_planejoin, m) {
  using planejoin::source;
  m.doc() = "The native part of planejoin; use the planejoin package.";
  m.def("compare", &planejoin::compare);
  m.def("_set_types", [](py::object error, py::object warning) {
    planejoin::error_type = error;
    planejoin::warning_type = warning;
  });
  py::class_<source>(m, "Source")
      .def(py::init<const std::vector<std::string>&,
                    const std::vector<std::string>&>(),
           py::arg("words"),
           py::arg("plane_names") = std::vector<std::string>())
      .def_property_readonly("width", &source::width)
      .def_property_readonly("height", &source::height)
      .def_property_readonly("bits", &source::bits)
      .def_property_readonly("sample_bits", &source::sample_bits)
      .def_property_readonly("pix_fmt", &source::pix_fmt)
      .def_property_readonly("from_pipe", &source::from_pipe)
      .def("frames", &source::frames)
      .def("at_end", &source::at_end)
      .def("info_json", &source::info_json)
      .def("convert", &source::convert)
      .def("planes", &source::planes);
}
