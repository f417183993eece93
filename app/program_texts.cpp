/*
 * Holds the fixed wording of the usage report, --help and --version as plain character arrays. The
 * header's extern declarations matter here: a const at namespace scope is otherwise local to its
 * file, and other files could not link to it. The header gives no array bounds, so other files
 * take these as null-terminated text and cannot use sizeof on them.
 */
#include "app/program_texts.hpp"

namespace planejoin {

// usage() puts this first and pm_usage writes the program's name before it, so the text does not
// begin with a name.
const char usage_text[] = "[options] <basename> <width> <height> [-ccir601]";
// Width and height share one pair of brackets because they go together: a one-file input with a
// width but no height is refused as half_size.
const char usage_one_file_text[] =
    "[options] <file.yuv|file.y4m> [<width> <height>] [-ccir601]";
// Adjacent literals join into one string, so each line carries its own newline, and the last one
// lets the options' part start on a fresh line. The limit 2147483647 is INT32_MAX, which
// dimension_refusal states too, so the two have to change together. The maxval 2^N-1 is 1023 for
// 10-bit planes.
const char help_before_options[] =
    "Join the raw planes <basename>.Y, <basename>.U and <basename>.V, or one\n"
    "file that holds them all (.yuv, or Y4M), into one binary PPM image (P6,\n"
    "pixels as R G B) on standard output: maxval 255, or 2^N-1 with two\n"
    "bytes per component for N-bit planes or --out-depth. Or into a PNG\n"
    "image, or into a file, or every frame into a file of its own.\n"
    "\n"
    "  <basename>   common stem of the three plane files, which the program\n"
    "               finds by adding .Y, .U and .V (it may hold a directory)\n"
    "  <file.yuv>   one file of frames, each its Y, U and V planes in turn;\n"
    "  <file.y4m>   or a Y4M file or stream (it begins YUV4MPEG2), whose\n"
    "               header gives the width, height, form and range, so they\n"
    "               may be left out; a Y4M stream is known by its start\n"
    "               whatever its name. - and /dev/stdin are standard input;\n"
    "               another name of raw frames needs --one-file before it\n"
    "  <width>      image width in pixels, 1 to 2147483647\n"
    "  <height>     image height in pixels, 1 to 2147483647 (or both as\n"
    "               one operand: 1920x1080). Where they are left out, a\n"
    "               size in the file's name is read (clip_1280x720.yuv), and\n"
    "               its form where --pix-fmt is (nv12, 10bit, 422), if the\n"
    "               file's length agrees; a line says what was taken\n"
    "  -ccir601     expand studio range (Y 16-235, U and V 16-240) to full\n"
    "               range first; without it samples are taken as full range.\n"
    "               Any fourth operand beginning with -c does the same\n";

// The figures for odd sizes describe the default crop: 641x481 is read as 480 rows of 640 luma
// bytes, with 320 chroma bytes to a chroma row. The exit statuses have to agree with the constants
// given to pm_exit, which removes temporary files for any status but exit_image_written and
// exit_image_incomplete.
const char help_after_options[] =
    "  --           take what follows as operands, for a base name that\n"
    "               begins with a dash: planejoin -- -pic 640 480\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Planes are 8-bit samples with no header, rows top to bottom: .Y holds\n"
    "W x H bytes, .U (Cb, blue difference) and .V (Cr, red difference) hold\n"
    "W/2 x H/2 bytes each: one sample per 2x2 block (I420, U before V).\n"
    "By default an odd width or height drops the last column or row: the\n"
    "planes then hold rows of the even width (W-1 luma bytes, (W-1)/2 chroma\n"
    "bytes) and the odd last row is not read; plane files that hold the odd\n"
    "size whole and no frame so are read as --odd=keep. By default colours\n"
    "use a BT.601-style matrix in 16.16 fixed point; fractions are dropped,\n"
    "not rounded. Samples or an image of more than 8 bits take the standard\n"
    "matrix (BT.601 without --matrix), rounded to nearest at the image's\n"
    "depth; samples above their depth's largest value are limited to it.\n"
    "A long option's value may follow it as the next word, and names are\n"
    "taken in any case: --matrix BT709.\n"
    "\n"
    "Red and blue swapped? The .U and .V files are exchanged. Skewed rows?\n"
    "The width or height is wrong. Washed-out colours? Video planes are\n"
    "studio range: add -ccir601 (JPEG photos are full range: leave it off).\n"
    "Colours slightly off? Give the source's matrix, which ffprobe shows as\n"
    "color_space: bt709 is --matrix=bt709 (most HD video), bt2020nc is\n"
    "--matrix=bt2020 (UHD), smpte170m and bt470bg are --matrix=bt601 (SD);\n"
    "a JPEG photo takes the default or --matrix=bt601. --video reads video\n"
    "planes as players do (studio range, BT.709 from 720 rows up, BT.601\n"
    "below, bilinear chroma), as a Y4M file is read.\n"
    "\n"
    "Exit status: 0 image written; 1 error (bad usage, a plane file that\n"
    "cannot be opened, planes that hold no byte, out of memory, a write\n"
    "error, a file past ulimit -f); 2 image written but incomplete, because\n"
    "a plane file was short or unreadable, or held samples above their\n"
    "depth, or samples of another depth than the form given. Many frames\n"
    "end with the worst status of theirs (1 before 2), and 1 where frames\n"
    "asked for are not there; an output failure every frame would meet (no\n"
    "space, a missing folder) stops them.\n"
    "More in the manual: man planejoin (from the source tree: man\n"
    "./planejoin.1)\n";

// PLANEJOIN_VERSION has to expand to a string literal, since the pieces are joined at compile
// time. The name is fixed, unlike pm_progname() in the usage report, so it does not follow the
// name the program was started by.
const char version_text[] = "planejoin " PLANEJOIN_VERSION "\n";

}  // namespace planejoin
