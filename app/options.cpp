/*
 * Reads one "--name" or "--name=value" argument into a run_decision, and writes the usage line,
 * the help and the lists in messages from the same table of options. An argument is looked up by
 * name, then handled as a switch, as free text given to the option's own reader, or as one of a
 * fixed list of values whose index goes to a callback. That index also selects the row of the
 * matching name table, so the two orders must agree. The decision keeps pointers into the argument
 * text, not copies, so the arguments must outlive it.
 */
#include "app/options.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame_names.hpp"
#include "lib/support/decimal_number.hpp"
#include "lib/support/message_text.hpp"

namespace planejoin {

namespace {

// The names of a table's rows, in its order.
template <typename Row, std::size_t count>
constexpr std::array<const char*, count> names_of(const Row (&rows)[count]) {
  // Name i comes from row i, and the option callbacks rely on this: they receive the index of a
  // matched name and use it directly on the rows. A list built here therefore follows its table
  // when rows are added or moved.
  std::array<const char*, count> names{};
  for (std::size_t i = 0; i < count; ++i) {
    names[i] = rows[i].name;
  }
  return names;
}

// --matrix=: the standards' matrices by every name they go by.
constexpr auto matrix_value_names = names_of(matrix_names);

// --chroma=: how each pixel takes its subsampled chroma.
struct filter_name {
  const char* name;
  chroma_filter filter;
};
// A row's position is the value index its option's callback receives, so "bilinear", at index 1,
// selects chroma_filter::bilinear.
constexpr filter_name filters[] = {{"nearest", chroma_filter::nearest},
                                   {"bilinear", chroma_filter::bilinear}};
constexpr auto filter_names = names_of(filters);

// --chroma-loc=: where the chroma was sampled, by ffprobe's names.
constexpr auto siting_names = names_of(chroma_sitings);

// --range=: studio range (as -ccir601) or full, by ffprobe's color_range
// names and their long forms.
struct range_name {
  const char* name;
  bool studio;
};
// Two spellings lead to the same flag: "limited", at index 2, sets studio to true just as "tv"
// does at index 0.
constexpr range_name ranges[] = {{"tv", true},
                                 {"pc", false},
                                 {"limited", true},
                                 {"full", false}};
constexpr auto range_names = names_of(ranges);

// --odd=: how the planes of an odd width or height are laid out.
struct layout_name {
  const char* name;
  plane_layout layout;
};
constexpr layout_name layouts[] = {{"crop", plane_layout::crop},
                                   {"keep", plane_layout::keep}};
constexpr auto layout_names = names_of(layouts);

// --pix-fmt=: the forms of plane files, by ffprobe's names.
constexpr auto format_names = names_of(plane_formats);

// --out-depth=: 8 to 16 bits a component.
constexpr const char* depth_names[] = {"8",  "9",  "10", "11", "12",
                                       "13", "14", "15", "16"};

// A number of decimal digits only, at most 19 of them (any such number
// fits 64 bits).
std::optional<std::uint64_t> read_count(std::string_view text) {
  // The largest number of 19 digits, 9999999999999999999, is below the 64-bit limit of
  // 18446744073709551615, while some numbers of 20 digits are above it.
  return decimal_number(text, 19);
}

// A frame number, a range A-B of them (B not before A), or all.
bool take_frame(std::string_view text, run_decision& d) {
  // Clears what an earlier --frame left, since the last one given counts: after --frame=10-19, a
  // plain --frame=5 would otherwise still end at 19 and ask for many frames. This happens before
  // the text is checked, so a refused value clears them too.
  d.frame_last.reset();
  d.frames_many = false;
  // With "all", frames_many is set but frame_last stays empty, and that is what tells it from a
  // range A-B.
  if (text == "all") {
    d.frame = 0;
    d.frames_many = true;
    return true;
  }
  // The first dash splits the text, so "10-19" gives "10" and "19". Without a dash the position is
  // npos, and substr then takes the whole text as the first number.
  const std::size_t dash = text.find('-');
  const std::optional<std::uint64_t> first = read_count(text.substr(0, dash));
  if (!first) {
    return false;
  }
  // Stored before the second number is read, so a range refused further down has already changed
  // the frame.
  d.frame = *first;
  if (dash == std::string_view::npos) {
    return true;
  }
  const std::optional<std::uint64_t> last = read_count(text.substr(dash + 1));
  // Equal ends are accepted: 5-5 is a range of one frame, yet it still sets frames_many, unlike a
  // plain 5.
  if (!last || *last < *first) {
    return false;
  }
  d.frame_last = *last;
  d.frames_many = true;
  return true;
}

// How many frames are converted at once: 1 to 1024.
bool take_jobs(std::string_view text, run_decision& d) {
  const std::optional<std::uint64_t> jobs = read_count(text);
  // The upper bound also keeps the cast to int below from changing the number.
  if (!jobs || *jobs < 1 || *jobs > 1024) {
    return false;
  }
  d.jobs = static_cast<int>(*jobs);
  return true;
}

// --format=: the image formats written, and the extensions that name them.
struct image_type_name {
  const char* name;
  image_type type;
};
constexpr image_type_name image_types[] = {{"ppm", image_type::ppm},
                                           {"png", image_type::png}};
constexpr auto image_type_names = names_of(image_types);

// --compression=: how hard the PNG encoder works.
struct effort_name {
  const char* name;
  png_effort effort;
};
constexpr effort_name efforts[] = {{"fast", png_effort::fast},
                                   {"small", png_effort::small},
                                   {"smallest", png_effort::smallest}};
constexpr auto effort_names = names_of(efforts);

// --info=: the form of the answer; --info alone is text.
constexpr const char* info_names[] = {"json"};
// --metrics=: the figures a comparison computes.
constexpr const char* metric_names[] = {"psnr", "ssim", "psnr,ssim"};

// --transfer=, --primaries= and --tone-map=: by the program's names and
// ffprobe's.
constexpr auto transfer_value_names = names_of(transfer_names);
constexpr auto primaries_value_names = names_of(primaries_names);
constexpr auto tone_mapping_value_names = names_of(tone_mapping_names);

// An output file's name: any text but the empty one.
bool take_output(std::string_view text, run_decision& d) {
  if (text.empty()) {
    return false;
  }
  // Keeps a pointer, not a copy. It can be used as a C string only because the value runs to the
  // end of the argument, so both share one terminating null; a view cut short before that end
  // would bring the rest of the argument along.
  d.output = text.data();
  return true;
}

// Every long option in the order of the usage line and --help, with what
// each prints there: `usage` in the usage line (null: its values joined
// with |), `help` in --help, a line each, "--option\ttext" where a line
// names the option in the left column.
const long_option long_options[] = {
    {.name = "matrix",
     .values = matrix_value_names,
     .take = [](std::size_t value,
                run_decision& d) { d.matrix = matrix_names[value].matrix; },
     .usage = "M",
     .help = "--matrix=M\tconvert with the standard colour matrix M, rounded "
             "to\n"
             "nearest: bt601, bt709 or bt2020 (non-constant luminance),\n"
             "or as ffprobe's color_space names them: bt470bg and\n"
             "smpte170m (bt601), bt2020nc (bt2020).\n"
             "Without it, the classic BT.601-style matrix, fractions\n"
             "dropped; for video (a Y4M file, or --video) BT.709 from\n"
             "720 rows up and BT.601 below, as players guess. It may\n"
             "stand before or after the operands; the last one given\n"
             "counts"},
    {.name = "odd",
     .values = layout_names,
     .take =
         [](std::size_t value, run_decision& d) {
           // The layout alone cannot tell an explicit --odd=crop from a default of crop, so the
           // second field records that the option was given.
           d.layout = layouts[value].layout;
           d.layout_given = true;
         },
     .help = "--odd=keep\tread odd sizes as most tools write them: luma rows "
             "of W\n"
             "samples, chroma rounded up to (W+1)/2 x (H+1)/2, and the\n"
             "image W x H. --odd=crop, the default, is described below"},
    {.name = "pix-fmt",
     .values = format_names,
     .take = [](std::size_t value,
                run_decision& d) { d.format = &plane_formats[value]; },
     .argument = &run_decision::format_argument,
     .usage = "F",
     .help = "--pix-fmt=F\tthe form of the planes, by the name ffprobe prints "
             "as\n"
             "pix_fmt: yuv420p (the default), yuv422p (chroma W/2 x H)\n"
             "or yuv444p (chroma W x H); with 9, 10, 12, 14 or 16-bit\n"
             "samples of two bytes, least significant first, the value\n"
             "in the low bits: yuv420p10le, yuv422p12le, yuv444p16le...;\n"
             "yuvj420p, yuvj422p and yuvj444p are full range; from one\n"
             "file also nv12 and nv21 (luma, then U and V interleaved,\n"
             "in that order or the other), p010le and p016le (the same\n"
             "with two-byte samples, the value in the high bits)"},
    {.name = "out-depth",
     .values = depth_names,
     .take =
         [](std::size_t value, run_decision& d) {
           // Turns the index into a depth by adding it to the least one, so "10", at index 2,
           // gives output_depth_least + 2. This holds only while depth_names starts at that least
           // depth and rises by one without gaps.
           d.output_bits =
               output_depth_least + static_cast<std::int32_t>(value);
         },
     .usage = "N",
     .help = "--out-depth=N\tbits per component of the image, 8 to 16; by "
             "default\n"
             "those of the samples"},
    {.name = "range",
     .values = range_names,
     .take = [](std::size_t value,
                run_decision& d) { d.range_studio = ranges[value].studio; },
     .argument = &run_decision::range_argument,
     .usage = "tv|pc",
     .help = "--range=R\ttv (or limited): studio range, as -ccir601; pc (or "
             "full):\n"
             "full range, the default but for video (a Y4M stream is\n"
             "studio range unless its header says XCOLORRANGE=FULL, and\n"
             "so is --video)"},
    {.name = "chroma",
     .values = filter_names,
     .take = [](std::size_t value,
                run_decision& d) { d.filter = filters[value].filter; },
     .help = "--chroma=C\tnearest (the default): each pixel takes the chroma "
             "of its\n"
             "block; bilinear (the default for video): interpolated\n"
             "between the samples nearest it, as players show it, with a\n"
             "standard matrix (BT.601 without --matrix) rounded to\n"
             "nearest; 4:4:4 chroma has nothing to interpolate and\n"
             "converts as with nearest"},
    {.name = "chroma-loc",
     .values = siting_names,
     .take = [](std::size_t value,
                run_decision& d) { d.siting = chroma_sitings[value].siting; },
     .usage = "L",
     .help = "--chroma-loc=L\twhere the chroma was sampled, as ffprobe's\n"
             "chroma_location names it: left (H.264 and HEVC video, the\n"
             "default), center (JPEG), topleft (often BT.2020), top,\n"
             "bottomleft or bottom; a Y4M header's C420jpeg and C420 are\n"
             "center, C420mpeg2 left, C420paldv topleft"},
    {.name = "video",
     .is_switch = true,
     .flag = &run_decision::video,
     .help = "--video\tread the planes as players show video, as a Y4M file "
             "is\n"
             "read: studio range, BT.709 from 720 rows up and BT.601\n"
             "below, bilinear chroma; the options above still win"},
    // HDR planes (lib/request/hdr_request.hpp, docs/hdr.md), ffprobe's
    // names beside the program's.
    {.name = "transfer",
     .values = transfer_value_names,
     .take =
         [](std::size_t value, run_decision& d) {
           // The index counts rows of transfer_names, from which this option's values were made,
           // so synonyms are separate rows that may carry the same transfer.
           d.hdr.transfer = transfer_names[value].transfer;
         },
     .usage = "T",
     .help = "--transfer=T\tthe samples' transfer function. Planes carry no "
             "tag, and\n"
             "HDR planes (HDR10, broadcast HLG) shown as they are look\n"
             "dark and washed out: to view them, give pq (smpte2084) or\n"
             "hlg (arib-std-b67), which makes a picture for any screen:\n"
             "the light tone-mapped (BT.2390) from the peak down to SDR\n"
             "white, in BT.709's primaries and the sRGB curve, 8 bits\n"
             "(or --out-depth), the PNG tagged sRGB; the BT.2020 matrix\n"
             "and studio range unless --matrix, --range or -ccir601 say\n"
             "otherwise. bt709 (the default; also smpte170m, bt2020-10,\n"
             "bt2020-12) converts no transfer"},
    {.name = "primaries",
     .values = primaries_value_names,
     .take =
         [](std::size_t value, run_decision& d) {
           d.hdr.primaries = primaries_names[value].primaries;
         },
     .argument = &run_decision::hdr_argument,
     .usage = "P",
     .help = "--primaries=P\tthose of HDR planes, as ffprobe's "
             "color_primaries names\n"
             "them: bt2020 (the default), p3 (smpte432, P3-D65) or bt709"},
    {.name = "tone-map",
     .values = tone_mapping_value_names,
     .take =
         [](std::size_t value, run_decision& d) {
           d.hdr.tone = tone_mapping_names[value].tone;
         },
     .argument = &run_decision::tone_map_argument,
     .help = "--tone-map=M\tbt2390 (the default), clip (light above SDR "
             "white clipped)\n"
             "or none: the HDR still, R'G'B' full range as a 16-bit PNG\n"
             "tagged for HDR viewers (cICP; mDCV and cLLI where the\n"
             "options below give them)"},
    {.name = "peak",
     .take_text =
         [](std::string_view text, run_decision& d) {
           // The result is stored before it is tested, so the field itself answers whether the
           // text was accepted. A refused value thus also replaces the peak of an earlier --peak
           // with an empty one.
           d.hdr.peak = read_luminance(text);
           return d.hdr.peak.has_value();
         },
     .value_text = "a luminance in cd/m2 from 1 to 10000, such as 1000",
     .argument = &run_decision::hdr_argument,
     .usage = "N",
     .help = "--peak=N\tthe source's peak in cd/m2 (by default MaxCLL, else "
             "the\n"
             "mastering display's largest luminance, else 1000); HLG's\n"
             "display peak"},
    {.name = "sdr-white",
     .take_text =
         [](std::string_view text, run_decision& d) {
           // As with --peak, a text that cannot be read leaves the field empty, whatever it held
           // before.
           d.hdr.sdr_white = read_luminance(text);
           return d.hdr.sdr_white.has_value();
         },
     .value_text = "a luminance in cd/m2 from 1 to 10000, such as 203",
     .argument = &run_decision::hdr_argument,
     .usage = "N",
     .help = "--sdr-white=N\tthe picture's white in cd/m2 (203, BT.2408's "
             "HDR\n"
             "reference white, by default)"},
    {.name = "content-light",
     .take_text =
         [](std::string_view text, run_decision& d) {
           // One field holds the whole reading, so a later --content-light replaces both figures
           // together and never mixes them with those of an earlier one.
           d.hdr.light = read_content_light(text);
           return d.hdr.light.has_value();
         },
     .value_text = "MAXCLL or MAXCLL,MAXFALL in whole cd/m2, 0 to 65535, "
                   "such as 1000,400",
     .argument = &run_decision::hdr_argument,
     .usage = "L",
     .help = "--content-light=L\tL is MAXCLL[,MAXFALL], the content's "
             "brightest\n"
             "pixel and brightest frame's mean in cd/m2 (ffprobe's\n"
             "max_content and max_average), for --peak and the HDR\n"
             "still's cLLI chunk"},
    {.name = "mastering-display",
     .take_text =
         [](std::string_view text, run_decision& d) {
           // The whole description is read or none of it: a refused text leaves no mastering
           // display in the decision.
           d.hdr.mastering = read_mastering_display(text);
           return d.hdr.mastering.has_value();
         },
     .value_text = "G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min) as encoders take it, "
                   "x and y in 0.00002, the luminances in 0.0001 cd/m2, such "
                   "as G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)"
                   "L(10000000,1)",
     .argument = &run_decision::hdr_argument,
     .usage = "D",
     .help = "--mastering-display=D\tD is "
             "G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min), the\n"
             "mastering display as encoders take it: chromaticities in\n"
             "0.00002, luminances in 0.0001 cd/m2; for --peak and the HDR\n"
             "still's mDCV chunk"},
    {.name = "frame",
     .take_text = take_frame,
     .value_text = "a frame number counted from 0 (--frame=0 is the first), a "
                   "range of them such as 10-19, or all",
     .argument = &run_decision::frame_argument,
     .usage = "N|A-B|all",
     .help = "--frame=N\tconvert frame N, counted from 0, of one file of "
             "frames or\n"
             "of plane files that each hold many frames back to back;\n"
             "--frame=A-B\tor frames A to B; --frame=all every frame. Each "
             "goes to\n"
             "its own file, named by --output with the frame's number\n"
             "in it: --output=frame%04d.png; without --output, their\n"
             "PPM images go one after another to standard output"},
    {.name = "jobs",
     .take_text = take_jobs,
     .value_text = "a number of frames at once, 1 to 1024",
     .usage = "N",
     .help = "--jobs=N\tconvert N frames at once (by default one per "
             "processor)"},
    {.name = "one-file",
     .is_switch = true,
     .flag = &run_decision::one_file,
     .help = "--one-file\tthe first operand is one file of planes, whatever "
             "its name"},
    {.name = "output",
     .take_text = take_output,
     .value_text = "a file name, or - for standard output",
     .usage = "FILE",
     .help = "--output=FILE\twrite the image to FILE, whole or not at all: "
             "into a\n"
             "temporary file beside it, renamed to FILE once complete\n"
             "(through a link, the file it points to); a device or FIFO\n"
             "is written into, and a file without a write bit refused\n"
             "(root too), as > would;\n"
             "- is standard output (many frames' PPM images one after\n"
             "another). The extension gives the format:\n"
             ".ppm or .pnm PPM, .png PNG; or --format where there is none"},
    {.name = "format",
     .values = image_type_names,
     .take = [](std::size_t value,
                run_decision& d) { d.image = image_types[value].type; },
     .argument = &run_decision::image_argument,
     .help = "--format=F\tppm (the default) or png, for standard output or a "
             "FILE\n"
             "without extension"},
    {.name = "compression",
     .values = effort_names,
     .take = [](std::size_t value,
                run_decision& d) { d.effort = efforts[value].effort; },
     .help = "--compression=C\thow hard PNG is compressed: fast (the "
             "default), small\n"
             "or smallest (slower each, smaller files)"},
    {.name = "info",
     .values = info_names,
     .take = [](std::size_t, run_decision& d) { d.info_json = true; },
     .is_switch = true,
     .flag = &run_decision::info,
     .help = "--info\tconvert nothing, and say on standard output what "
             "would\n"
             "be read, by ffprobe's names (format_name, width, height,\n"
             "pix_fmt, color_range, chroma_location, nb_frames,\n"
             "r_frame_rate), how it would be converted, what came from\n"
             "the file's name and what its samples suggest; --info=json\n"
             "as one JSON object"},
    // The comparison of two inputs (app/compare_run.cpp).
    {.name = "compare",
     .take_text =
         [](std::string_view text, run_decision& d) {
           // An empty name is refused and leaves null, so a pointer that is set names a non-empty
           // text. The pointer refers to the argument itself.
           d.compare.other = text.empty() ? nullptr : text.data();
           return !text.empty();
         },
     .value_text = "the other input: a base name, a file of frames, or -",
     .usage = "OTHER",
     .help = "--compare=OTHER\tcompare the input with OTHER (read in the "
             "same form,\n"
             "size and frames) frame by frame: PSNR and SSIM of each\n"
             "plane and of the frame, as ffmpeg's psnr and ssim filters\n"
             "give them, a line a frame on standard output, then their\n"
             "mean, minimum and harmonic mean and the first difference;\n"
             "--output writes the difference as a picture. Status 0 once\n"
             "compared, 1 on an error or --fail-under, 2 where a plane\n"
             "came short"},
    {.name = "metrics",
     .values = metric_names,
     .take =
         [](std::size_t value, run_decision& d) {
           // Depends on the order of metric_names: index 0, "psnr", gives true and false; index 1,
           // "ssim", gives false and true; index 2, "psnr,ssim", gives true and true. Reordering
           // or adding names there means rewriting these two tests.
           d.compare.metrics = {value != 1, value != 0};
           d.compare.metrics_given = true;
         },
     .help = "--metrics=M\tpsnr, ssim or psnr,ssim (the default): only "
             "those are\n"
             "computed"},
    {.name = "report",
     .take_text =
         [](std::string_view text, run_decision& d) {
           // The extension is compared without regard to case, so "run.CSV" is accepted as well as
           // "run.csv".
           const bool named = ends_with_any_case(text, ".csv") ||
                              ends_with_any_case(text, ".json");
           // A refused name sets null, which also drops the file of an earlier --report.
           d.compare.report = named ? text.data() : nullptr;
           return named;
         },
     .value_text = "a file name ending in .csv or .json",
     .usage = "FILE",
     .help = "--report=FILE\tthe figures of each frame and pooled into "
             "FILE, CSV\n"
             "(.csv) or JSON (.json), whole or not at all"},
    {.name = "plot",
     .take_text =
         [](std::string_view text, run_decision& d) {
           const bool named = ends_with_any_case(text, ".svg");
           d.compare.plot = named ? text.data() : nullptr;
           return named;
         },
     .value_text = "a file name ending in .svg",
     .usage = "FILE",
     .help = "--plot=FILE\tPSNR and SSIM per frame as an SVG line chart "
             "(a line\n"
             "per plane and one for the frame)"},
    {.name = "diff-scale",
     .take_text =
         [](std::string_view text, run_decision& d) {
           // Checked in 64 bits before it is narrowed: a large number is refused by the range test
           // instead of wrapping into 1 to 255 through the cast.
           const std::optional<std::uint64_t> scale = read_count(text);
           if (!scale || *scale < 1 || *scale > 255) {
             return false;
           }
           d.compare.diff_scale = static_cast<int>(*scale);
           d.compare.diff_scale_given = true;
           return true;
         },
     .value_text = "a factor from 1 to 255",
     .usage = "N",
     .help = "--diff-scale=N\thow much the difference picture amplifies "
             "differences\n"
             "(8 by default): mid grey where equal, lighter or darker by\n"
             "N times the luma difference, tinted where chroma differs"},
    {.name = "side-by-side",
     .is_switch = true,
     .flag = &run_decision::side_by_side,
     .help = "--side-by-side\tthe input's own picture at the left of the "
             "difference"},
    {.name = "fail-under",
     .take_text =
         [](std::string_view text, run_decision& d) {
           // Digits, and a fraction after a point.
           const std::size_t point = text.find('.');
           // Without a point, npos makes this the whole text, and "0" stands in for the fraction
           // so that one test serves both forms. "38.5" gives "38" and "5"; in "1.2.3" the second
           // point falls in the fraction, "2.3", which is not digits only.
           const std::string_view whole = text.substr(0, point);
           const std::string_view fraction = point == std::string_view::npos
                                                 ? std::string_view("0")
                                                 : text.substr(point + 1);
           // The digit checks come before std::stod because it would also take signs, exponents
           // and leading white space, and would ignore trailing text. At most six digits may stand
           // before the point, so 999999 passes and 1000000 does not.
           if (!read_count(whole) || !read_count(fraction) ||
               whole.size() > 6) {
             return false;
           }
           d.compare.fail_under = std::stod(std::string(text));
           // The text is kept beside the number so that the threshold can be shown as it was
           // typed, which a double cannot give back: "35.0" and "35" are the same number.
           d.compare.fail_under_text = text.data();
           return true;
         },
     .value_text = "a PSNR in dB, such as 35 or 38.5",
     .usage = "DB",
     .help = "--fail-under=DB\tstatus 1 where any frame's PSNR (all planes) "
             "is below DB"},
};

}  // namespace

// Names must match exactly and in the same case, unlike option values, and no abbreviation is
// accepted. The pointer refers to the static table, so it stays valid and must not be freed; it is
// null for an unknown or empty name.
const long_option* find_long_option(std::string_view name) {
  for (const long_option& option : long_options) {
    if (name == option.name) {
      return &option;
    }
  }
  return nullptr;
}

// The option as given, where refusals that it brings about later quote it.
void keep_argument(const long_option& option,
                   const char* argument,
                   run_decision& d) {
  // The record names the field of the decision to fill, and a null one means that nothing is kept.
  // Several options share hdr_argument, so it holds whichever of them was taken last.
  if (option.argument != nullptr) {
    d.*option.argument = argument;
  }
}

// Each path ends in one of three ways: not_one leaves the decision untouched, taken clears the
// refusal's operand and option, and refused leaves them set with the reason in d.refusal. A
// refused argument may already have changed other fields, because switches and some readers store
// before they check.
long_option_outcome take_long_option(const char* argument, run_decision& d) {
  const std::string_view text(argument);
  // Arguments such as -ccir601 or a lone "-" stop here and are left to be treated as operands.
  // substr shortens itself to the text, so one shorter than two characters is no special case.
  if (text.substr(0, 2) != "--") {
    return long_option_outcome::not_one;
  }
  const std::size_t equals = text.find('=');
  // Takes the name between the dashes and the equals sign: in "--odd=keep" the sign is at 5, so 3
  // characters from position 2 give "odd". Without a sign, npos as the length takes the rest. The
  // sign cannot come before position 2, because both dashes are already matched, so the
  // subtraction does not wrap; "--=x" gives an empty name, which no option has.
  const long_option* option = find_long_option(
      text.substr(2, equals == std::string_view::npos ? equals : equals - 2));
  // Set in advance so that every refusal below reports the argument and its option without
  // repeating this. The option is null when the name is unknown, and the pointer to the argument
  // is not a copy.
  d.refused_operand = argument;
  d.refused_option = option;
  // Every successful return must go through this, or the decision would still name an accepted
  // argument as refused.
  const auto taken = [&] {
    d.refused_operand = nullptr;
    d.refused_option = nullptr;
    return long_option_outcome::taken;
  };
  if (option == nullptr) {
    d.refusal = operand_refusal::unknown_option;
    return long_option_outcome::refused;
  }
  if (option->is_switch) {
    // A switch with values takes one after '=' or none.
    if (equals != std::string_view::npos && option->values.empty()) {
      // Reached by a plain switch with something after it, such as --video=1, and even by --video=
      // with nothing after the sign.
      d.refusal = operand_refusal::option_flag;
      return long_option_outcome::refused;
    }
    // Set before any value is looked at. --info alone ends just below; --info=json goes on to the
    // value search, which sets info_json as well. With --info=xml the flag is already on when the
    // value is refused.
    d.*option->flag = true;
    if (equals == std::string_view::npos) {
      return taken();
    }
  }
  if (equals == std::string_view::npos) {
    // The option needs a value and has no equals sign, as in "--matrix". "--matrix=" is another
    // case: its empty value goes on and matches no name, so it is refused as a bad value.
    d.refusal = operand_refusal::option_alone;
    return long_option_outcome::refused;
  }
  const std::string_view value = text.substr(equals + 1);
  // An option with its own reader never reaches the list of values, so a record should fill one or
  // the other.
  if (option->take_text != nullptr) {
    if (option->take_text(value, d)) {
      // Kept only once the value is accepted, so a refused one does not replace the argument kept
      // from an earlier option.
      keep_argument(*option, argument, d);
      return taken();
    }
    d.refusal = operand_refusal::option_value;
    return long_option_outcome::refused;
  }
  // Equal length together with a matching ending means the whole value matches, case aside.
  // Without the length test, "xpng" would pass as "png". The first match wins.
  for (std::size_t i = 0; i < option->values.size(); ++i) {
    // Names in any case: BT709, YUV420P10LE, PNG.
    if (value.size() == std::strlen(option->values[i]) &&
        ends_with_any_case(value, option->values[i])) {
      // The callback gets the position, not the text, and turns it into a setting through the
      // table that the names came from.
      option->take(i, d);
      keep_argument(*option, argument, d);
      return taken();
    }
  }
  d.refusal = operand_refusal::option_value;
  return long_option_outcome::refused;
}

// The option's own wording comes first, since an option that reads free text has no list to join.
// Otherwise the names are joined, as in "fast, small or smallest" for --compression.
std::string accepted_values(const long_option& option) {
  if (option.value_text != nullptr) {
    return option.value_text;
  }
  return joined_list({option.values.begin(), option.values.end()}, "or");
}

// Works in two passes: first every option becomes one unbroken word, then the words are laid into
// lines. An option and its value are therefore never split between two lines.
std::string usage_options() {
  // The width the options' lines keep within, as the usage has always
  // been laid out.
  constexpr std::size_t width = 76;
  std::vector<std::string> words;
  for (const long_option& option : long_options) {
    std::string word = std::string("--") + option.name;
    // The brackets show that the value may be left out, as in "--info[=json]". A switch without
    // values matches neither branch and stays a bare name, such as "--video".
    if (option.is_switch && !option.values.empty()) {
      word += "[=";
      for (std::size_t i = 0; i < option.values.size(); ++i) {
        word.append(i > 0 ? "|" : "").append(option.values[i]);
      }
      word += "]";
    } else if (!option.is_switch) {
      word += "=";
      if (option.usage != nullptr) {
        word += option.usage;
      } else {
        for (std::size_t i = 0; i < option.values.size(); ++i) {
          word.append(i > 0 ? "|" : "").append(option.values[i]);
        }
      }
    }
    words.push_back(word);
  }
  // These two have no record in the table, so they are added by hand here and again in
  // known_options.
  words.push_back("--help");
  words.push_back("--version");
  std::string text;
  std::string line = "options:";
  for (const std::string& word : words) {
    // Counts the space before the word as well: on a line of 60 characters, a word of 15 makes
    // exactly 76 and stays, while one of 16 moves to the next line.
    if (line.size() + 1 + word.size() > width) {
      text += line + "\n";
      // Eight spaces are as wide as "options:", so the words of later lines start under those of
      // the first.
      line = std::string(8, ' ');
    }
    line.append(" ").append(word);
  }
  // The last line is added without a line break, so the caller must supply one where it needs it.
  return text + line;
}

// A view of the static table, not a copy, so it stays valid for as long as the program runs.
std::span<const long_option> every_long_option() {
  return long_options;
}

// Lays out the help in two columns by cutting each option's text at its line breaks. A tab within
// a line separates the left column from the description, and a line without one continues the
// description.
std::string options_help() {
  // The text column, and the least room between an option and its text.
  constexpr std::size_t column = 15;
  std::string text;
  for (const long_option& option : long_options) {
    std::string_view help = option.help;
    // Each pass removes one line from the front. The last line has no break after it, so the rest
    // is set to empty explicitly, which ends the loop. An option whose help is empty prints
    // nothing.
    while (!help.empty()) {
      const std::size_t end = help.find('\n');
      const std::string_view line = help.substr(0, end);
      help = end == std::string_view::npos ? std::string_view()
                                           : help.substr(end + 1);
      const std::size_t tab = line.find('\t');
      std::string left = "  ";
      // Tested for each line and not just the first, since one option may name several forms:
      // --frame=N and --frame=A-B each have their own left column.
      if (tab != std::string_view::npos) {
        left += line.substr(0, tab);
        left += "  ";
      }
      // Pads but never cuts, because the larger size is taken. "--odd=keep" with its margins is 14
      // wide and is padded to 15; "--chroma-loc=L" is 18 wide, so its text simply starts further
      // right, after the two spaces added above.
      left.resize(std::max(left.size(), column), ' ');
      text += left;
      // Skips the tab itself; without one the whole line is description, standing after blanks
      // alone.
      text += line.substr(tab == std::string_view::npos ? 0 : tab + 1);
      text += "\n";
    }
  }
  return text;
}

std::string known_options() {
  std::string text;
  // Every name is followed by a comma, even the last, because the closing text continues the list:
  // "--fail-under, --help and --version".
  for (const long_option& option : long_options) {
    text += std::string("--") + option.name + ", ";
  }
  return text + "--help and --version";
}

}  // namespace planejoin
