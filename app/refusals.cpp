/*
 * Puts the reasons for refusing a run into words. The decision arrives already made: refusal_lines
 * maps its refusal code to a sentence and may add a suggestion, and refuse_operands prints those
 * lines before usage() ends the process. Width and height are judged apart from that, through
 * opened_input_refusals, because an input may have to be opened before they are settled. The
 * functions that return text print nothing, so their wording can be had without ending the run.
 */
#include "app/refusals.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/messages.hpp"
#include "app/nearest_names.hpp"
#include "app/options.hpp"
#include "app/program_name.hpp"
#include "app/program_texts.hpp"
#include "lib/support/say.hpp"

namespace planejoin {

namespace {

// Where the studio-range option stands before the last operand, the line
// that says so and shows the command line with it last; empty where it
// does not.
std::string misplaced_option(const run_decision& decision) {
  const char* const* operands = decision.operands;
  // Only the first three places are searched, but all four operands are read below. That holds
  // because the one caller handles operand_refusal::option, a refused fourth operand, so none of
  // the pointers is null.
  for (int i = 0; i < 3; ++i) {
    if (std::strncmp(operands[i], "-c", 2) == 0) {
      std::string in_order;
      for (int j = 0; j < 4; ++j) {
        if (j != i) {
          // Each operand brings its own leading space, which is why the format below has none
          // between the name and this list. For "-ccir601 pic 640 480" the line ends in "pic 640
          // 480 -ccir601".
          in_order += std::string(" ") + operands[j];
        }
      }
      return formatted(
          "'%s' goes last, after the base name, width and height: %s%s %s",
          operands[i], pm_progname(), in_order.c_str(), operands[i]);
    }
  }
  return "";
}

}  // namespace

void usage() {
  // pm_usage supplies "usage: <name> " for the first form only, so the second form has to bring
  // the name itself.
  const std::string text = std::string(usage_text) +
                           "\n   or: " + pm_progname() + " " +
                           usage_one_file_text + "\n" + usage_options();
  pm_usage(text.c_str());
}

std::vector<std::string> refusal_lines(const run_decision& decision) {
  std::vector<std::string> lines;
  const auto say = [&lines](std::string line) {
    lines.push_back(std::move(line));
  };
  // There is no default case, so a compiler that warns about unhandled enumerators points here
  // when a refusal is added. Several cases dereference refused_option or format, which the
  // decision must have set along with that refusal.
  switch (decision.refusal) {
    case operand_refusal::count:
      if (decision.one_file) {
        say(formatted("1 to 4 operands expected, %d given",
                      decision.operand_count));
      } else {
        say(formatted("3 or 4 operands expected, %d given",
                      decision.operand_count));
      }
      break;
    case operand_refusal::unknown_option:
      say(formatted("'%s' is no option of %s; it knows %s",
                    decision.refused_operand, pm_progname(),
                    known_options().c_str()));
      break;
    case operand_refusal::option_flag:
      say(formatted("'%s': --%s takes no value", decision.refused_operand,
                    decision.refused_option->name));
      break;
    case operand_refusal::range_conflict:
      say(formatted(
          "'%s' asks for studio range and '%s' for full range: give one of "
          "them",
          decision.refused_operand, decision.range_argument));
      break;
    case operand_refusal::one_file_form:
      say(formatted(
          "'%s': %s planes are read from one file (luma, then the chroma "
          "interleaved): give its name ending in .yuv, or --one-file before "
          "it",
          decision.refused_operand, decision.format->name));
      break;
    case operand_refusal::output_format:
      say(formatted(
          "'%s': planejoin writes PPM images (names ending in .ppm or .pnm) "
          "and PNG images (.png); give one of those, or a name with no "
          "extension and --format=ppm or png",
          decision.refused_operand));
      break;
    case operand_refusal::format_conflict:
      // With two image types, the one --format did not ask for must be the one the output name
      // asks for. A third type would break this shortcut.
      say(formatted("'%s' asks for %s and '%s' for %s: give one of them",
                    decision.image_argument,
                    decision.image == image_type::png ? "PNG" : "PPM",
                    decision.refused_operand,
                    decision.image == image_type::png ? "PPM" : "PNG"));
      break;
    case operand_refusal::frames_output:
      // formatted() reads printf-style formats, so a percent sign meant for the reader is doubled:
      // the user sees frame%04d.png.
      say(formatted(
          "'%s' writes each frame's PNG image to a file of its own (standard "
          "output takes many frames as PPM images only): give --output a "
          "name with the frame's number in it, such as --output=frame%%04d.png",
          decision.refused_operand));
      break;
    case operand_refusal::frame_number:
      // The four percent signs come out as two, which is what the user has to type for one in a
      // file name.
      say(formatted(
          "'%s': a name for many frames holds the frame's number once, as "
          "%%d or %%04d (and %%%% for a percent sign)",
          decision.refused_operand));
      break;
    case operand_refusal::hdr_alone:
      say(formatted(
          "'%s' is for HDR planes, which only --transfer says they are: give "
          "--transfer=pq or --transfer=hlg with it",
          decision.refused_operand));
      break;
    case operand_refusal::hdr_still_ppm:
      say(formatted(
          "'%s' keeps the HDR signal, which only a PNG image carries with its "
          "colour tag (cICP): give --output a name ending in .png, or "
          "--format=png",
          decision.refused_operand));
      break;
    case operand_refusal::half_size:
      say(formatted(
          "'%s': give the width and the height after '%s', or neither for a "
          "Y4M file, whose header gives them",
          decision.refused_operand, decision.operands[0]));
      break;
    case operand_refusal::option_value:
      say(formatted("'%s': --%s takes %s", decision.refused_operand,
                    decision.refused_option->name,
                    accepted_values(*decision.refused_option).c_str()));
      break;
    case operand_refusal::option_alone:
      say(formatted("'%s' needs a value after '=': %s",
                    decision.refused_operand,
                    accepted_values(*decision.refused_option).c_str()));
      break;
    case operand_refusal::option:
      // A studio-range option in an earlier place explains the odd fourth operand better than the
      // general sentence, so it is tried first.
      if (std::string line = misplaced_option(decision); !line.empty()) {
        say(std::move(line));
      } else {
        say(formatted(
            "'%s': only an operand beginning with -c is an option here, and "
            "it comes last",
            decision.refused_operand));
      }
      break;
    case operand_refusal::full_range_form:
      say(formatted(
          "'%s': %s planes are full range and take no studio-range "
          "expansion; leave %s off, or give the planes' own form with "
          "--pix-fmt",
          decision.refused_operand, decision.format->name,
          decision.refused_operand));
      break;
    case operand_refusal::none:
      break;
  }
  // This stands after the switch so that a suggestion can follow whichever reason was given; an
  // empty answer adds no line.
  if (const std::string nearest = nearest_known(decision); !nearest.empty()) {
    say(formatted("did you mean %s?", nearest.c_str()));
  }
  return lines;
}

void refuse_operands(const run_decision& decision) {
  for (const std::string& line : refusal_lines(decision)) {
    // The line goes in as an argument, not as the format, because it quotes the user's words and
    // they may hold percent signs.
    pm_message("%s", line.c_str());
  }
  usage();
}

std::string dimension_refusal(const char* what,
                              const char* text,
                              const dimension_reading& reading) {
  switch (reading.fault) {
    case dimension_fault::none:
      return "";
    case dimension_fault::zero:
    case dimension_fault::negative:
      // The number read is shown beside the text as typed: a value of -5 gives "width '-5' reads
      // as -5".
      return formatted(
          "%s '%s' reads as %d; give a number from 1 to 2147483647", what, text,
          reading.value);
    case dimension_fault::outside:
      // No number is given here, only the text as typed.
      return formatted("%s '%s' is outside 1 to 2147483647", what, text);
  }
  // Each case above returns, so this is reached only by a value that is none of the enumerators.
  return "";
}

std::vector<std::string> opened_input_refusals(const run_decision& asked,
                                               bool not_one_file,
                                               const run_decision& d) {
  if (not_one_file) {
    // The copy changes only the form and the reason, so refusal_lines takes its plane-file branch:
    // a lone operand gives "3 or 4 operands expected, 1 given". The caller's decision stays as it
    // was.
    run_decision counted = asked;
    counted.one_file = false;
    counted.refusal = operand_refusal::count;
    return refusal_lines(counted);
  }
  std::vector<std::string> lines;
  // Both dimensions are checked, so two wrong ones give two lines, width first. The tuples hold
  // the labels as const char*, which gives both the same type, as the braced list requires.
  for (const auto& [what, text, reading] :
       {std::tuple{"width", d.width_text, d.width},
        std::tuple{"height", d.height_text, d.height}}) {
    if (std::string line = dimension_refusal(what, text, reading);
        !line.empty()) {
      lines.push_back(std::move(line));
    }
  }
  // An empty list means that neither dimension is at fault.
  return lines;
}

}  // namespace planejoin
