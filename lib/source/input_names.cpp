// What an input's file and folder names give the request: the size where
// the command line gives none, the form where it names none, each only
// where the files' lengths agree with it.

#include <string>

#include "lib/source/input_parts.hpp"
#include "lib/support/message_text.hpp"

namespace planejoin {

namespace {

// The form the name's words make together: its form's name, or its depth
// and chroma (a depth alone is 4:2:0, a chroma alone 8-bit); none where
// they disagree, where the form cannot be read from these files, or where
// the request's studio range refuses it. The hints it came from go into
// `taken`.
const plane_format* form_in_name(const name_hints& hints,
                                 bool one_file,
                                 bool studio,
                                 name_hints& taken) {
  const plane_format* form = nullptr;
  if (hints.form) {
    form = hints.form->value;
    if ((hints.bits && hints.bits->value != form->bits) ||
        (hints.chroma && hints.chroma->value != form->chroma)) {
      return nullptr;
    }
  } else if (hints.bits || hints.chroma) {
    form =
        planar_form(hints.chroma ? hints.chroma->value : chroma_layout::yuv420,
                    hints.bits ? hints.bits->value : 8);
  }
  if (form == nullptr || (!one_file && form->order != chroma_order::planar) ||
      (studio && form->full_range_only)) {
    return nullptr;
  }
  taken.form = hints.form;
  taken.bits = hints.bits;
  taken.chroma = hints.chroma;
  return form;
}

}  // namespace

bool names_one_file(std::string_view name) {
  return ends_with_any_case(name, ".yuv") || ends_with_any_case(name, ".y4m") ||
         name == "-" || name == "/dev/stdin";
}

std::optional<size_in_name> size_in_name_of(const run_input& input) {
  if (!input.hints.size) {
    return std::nullopt;
  }
  return size_in_name{input.hints.size->value.width,
                      input.hints.size->value.height};
}

void take_name_hints(run_input& in, conversion_request& d) {
  if (in.y4m) {
    return;
  }
  in.hints = read_name_hints(d.base);
  // A name that says PQ or HLG is told, not taken: a run without
  // --transfer converts the signal as it stands, as it always has.
  if (in.hints.transfer && !d.hdr.asked()) {
    const hint_source& said = in.hints.transfer->source;
    const bool pq = in.hints.transfer->value == transfer_hint::pq;
    in.transfer_note =
        std::string(pq ? "PQ" : "HLG") + " from the " +
        (said.folders_up == 0 ? "name " : "folder ") + said.name +
        ": the image keeps the HDR signal as it stands, dark and washed out "
        "on any screen; --transfer=" +
        (pq ? "pq" : "hlg") + " makes a picture of it";
  }
  name_hints taken;
  if (d.width_text == nullptr && in.hints.size) {
    taken.size = in.hints.size;
  }
  const plane_format* form =
      d.format_argument != nullptr
          ? nullptr
          : form_in_name(in.hints, in.one_file, studio_range_of(d), taken);
  // A form the request reads anyway is nothing taken (my_420_trip.yuv).
  if (form == d.format) {
    form = nullptr;
    taken.form.reset();
    taken.bits.reset();
    taken.chroma.reset();
  }
  // Without a size nothing can be held to the files, and the size is
  // asked for; sizes given that cannot be read are refused as they are.
  const bool sized = taken.size || d.width_text != nullptr;
  if ((!taken.size && form == nullptr) || !sized ||
      (!taken.size && (d.width.fault != dimension_fault::none ||
                       d.height.fault != dimension_fault::none))) {
    return;
  }
  const std::int32_t width =
      taken.size ? taken.size->value.width : d.width.value;
  const std::int32_t height =
      taken.size ? taken.size->value.height : d.height.value;
  const plane_format& format = form != nullptr ? *form : *d.format;
  const auto whole = [&](plane_layout layout) {
    return holds_whole_frames(in.lengths, in.one_file, width, height, layout,
                              format);
  };
  // Pipes have no length to hold the name to: it is taken at its word.
  // Odd sizes are whole frames kept whole, as the files' lengths decide
  // where --odd is not given.
  const bool fits = !in.lengths_known || whole(d.layout) ||
                    (!d.layout_given && whole(plane_layout::keep));
  const std::string said = hints_text(taken);
  if (!fits) {
    in.form_not_taken = &format;
    in.name_not_taken = said + " not taken: " + files_text(in) +
                        (in.one_file ? " is" : " are") +
                        " no whole number of " + size_text(width, height) +
                        " " + format.name + " frames";
    return;
  }
  d.width = {dimension_fault::none, width};
  d.height = {dimension_fault::none, height};
  settle_conversion(d, format);
  in.taken = taken;
  in.from_name = said;
}

error refuse_without_size(const run_input& in, const conversion_request& d) {
  // The example shows the size the files fit, or the one the name says,
  // before any other.
  std::string example = "1920 1080";
  std::optional<error> failure;
  if (!in.name_not_taken.empty()) {
    const size_in_name named = *size_in_name_of(in);
    example = std::to_string(named.width) + " " + std::to_string(named.height);
    const std::vector<size_fit> fits =
        frame_sizes_that_fit(in.lengths, in.one_file, named.width, named.height,
                             d.layout, *in.form_not_taken);
    std::vector<std::string> texts;
    for (const size_fit& fit : fits) {
      texts.push_back(fit.text);
    }
    std::string line = in.name_not_taken;
    if (!fits.empty()) {
      line += std::string(in.one_file ? "; it fits " : "; they fit ") +
              joined_list(texts, "or");
      example =
          std::to_string(fits[0].width) + " " + std::to_string(fits[0].height);
    }
    failure.emplace(failure_kind::refused, line);
  }
  // Standard input is - on the command line.
  const std::string how =
      std::string(d.program_name) + " " + d.base + " " + example;
  const std::string ask =
      in.one_file ? in.file_name +
                        " holds raw planes (no YUV4MPEG2 header): give its "
                        "width and height after it, as in " +
                        how
                  : "give the width and height of " + files_text(in) +
                        " after " + d.base + ", as in " + how;
  if (failure) {
    failure->then(ask);
    return *failure;
  }
  return error(failure_kind::refused, ask);
}

}  // namespace planejoin
