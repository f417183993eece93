/*
 * Writes the scores of compared frames to a CSV or JSON report that appears under its name only
 * when complete. scores_report builds the text and hands it to report_file, which collects it in a
 * temporary file, remembers the first write error and renames the file on commit. The calls run
 * open, then add for each frame, then finish, which writes the pooled figures and commits. If any
 * step fails, or finish is not reached, the destructor removes the temporary file.
 */
#include "lib/compare/reports.hpp"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "lib/support/message_text.hpp"
#include "lib/support/temporary_file.hpp"

namespace planejoin {

namespace {

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

constexpr const char* keys[4] = {"y", "u", "v", "all"};

}  // namespace

report_file::report_file(std::string name, observer& watch)
    : name_(std::move(name)), watch_(watch) {}

report_file::~report_file() {
  if (!committed_) {
    remove_temporary();
  }
}

error report_file::failure(const std::string& what, int errnum) const {
  // A stdio call may fail without setting errno; EIO then stands in, so the message does not pair
  // a failure with the text for success.
  const int e = errnum != 0 ? errnum : EIO;
  return error(failure_kind::output, what + ": " + std::strerror(e), e);
}

// Does nothing when called again: the stream and the name are each cleared once dealt with, and
// the observer is told there is no temporary file left.
void report_file::remove_temporary() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
    watch_.temporary_file(nullptr);
  }
}

status report_file::open() {
  const std::string directory = directory_of(name_);
  const temporary_file_made made =
      make_temporary_file(directory, watch_, temporary_);
  if (!made.made) {
    return failure("cannot create a file in " + directory, made.error);
  }
  // The file exists by now and temporary_ holds its name, so the destructor removes it.
  if (made.fd < 0) {
    return failure("cannot set the permissions of " + temporary_, made.error);
  }
  stream_ = fdopen(made.fd, "wb");
  if (stream_ == nullptr) {
    // errno is saved first because close may change it. The descriptor is closed by hand since it
    // passes to the stream only when fdopen succeeds.
    const int e = errno;
    close(made.fd);
    return failure("cannot write " + name_, e);
  }
  return {};
}

void report_file::write(std::string_view text) {
  // After one failure later text is dropped, so the error kept is the first one and not a
  // consequence of it.
  if (write_error_ != 0 || text.empty()) {
    return;
  }
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) {
    write_error_ = errno != 0 ? errno : EIO;
  }
}

// The order matters: fflush empties the stream's buffer into the file and fsync puts it on disk
// before the rename, so the name does not come to stand for contents still unwritten. A failure on
// the way returns with committed_ false, which leaves the temporary file to the destructor.
status report_file::commit() {
  errno = 0;
  if (write_error_ == 0 &&
      (std::fflush(stream_) != 0 || fsync(fileno(stream_)) != 0)) {
    write_error_ = errno != 0 ? errno : EIO;
  }
  if (write_error_ != 0) {
    return failure("error writing " + name_, write_error_);
  }
  errno = 0;
  const int closed = std::fclose(stream_);
  // Cleared even if fclose failed, as the stream may not be used or closed again after it.
  stream_ = nullptr;
  if (closed != 0) {
    return failure("error writing " + name_, errno);
  }
  if (std::rename(temporary_.c_str(), name_.c_str()) != 0) {
    return failure("cannot put the report under the name " + name_, errno);
  }
  temporary_.clear();
  committed_ = true;
  watch_.temporary_file(nullptr);
  // The rename itself is a change to the directory, which is synced after the file's contents.
  sync_directory(directory_of(name_));
  return {};
}

std::optional<report_kind> report_kind_of(std::string_view name) {
  if (ends_with_any_case(name, ".csv")) {
    return report_kind::csv;
  }
  if (ends_with_any_case(name, ".json")) {
    return report_kind::json;
  }
  return std::nullopt;
}

std::string figure_text(double value, int index, report_kind kind) {
  // Tested before formatting, as JSON has no way to write either value as a number. An ordinary
  // 38.5 becomes 38.500000 at index 3, and 0.9 becomes 0.90000000 at index 7.
  if (std::isnan(value)) {
    return kind == report_kind::json ? "null" : "nan";
  }
  if (std::isinf(value)) {
    return kind == report_kind::json ? "null" : (value > 0 ? "inf" : "-inf");
  }
  return formatted(index < 4 ? "%.6f" : "%.8f", value);
}

scores_report::scores_report(std::string name,
                             report_kind kind,
                             metric_choice metrics,
                             observer& watch)
    : file_(std::move(name), watch), kind_(kind), metrics_(metrics) {}

status scores_report::open() {
  PLANEJOIN_TRY(file_.open());
  if (kind_ == report_kind::csv) {
    file_.write(
        "frame,psnr_y,psnr_u,psnr_v,psnr_all,ssim_y,ssim_u,ssim_v,ssim_all\n");
  } else {
    // The array and the object stay open here; finish closes both.
    file_.write("{\"frames\": [");
  }
  return {};
}

void scores_report::add(const frame_scores& s) {
  if (kind_ == report_kind::csv) {
    std::string line = std::to_string(s.frame);
    for (int i = 0; i < score_count; ++i) {
      line += ",";
      // The comma is written either way, so every line keeps the nine fields of the header.
      if (score_computed(metrics_, i)) {
        line += figure_text(score(s, i), i, kind_);
      }
    }
    file_.write(line + "\n");
    return;
  }
  // The separator goes before an entry, not after it, so the last one leaves no trailing comma,
  // which JSON forbids.
  std::string entry = first_ ? "\n" : ",\n";
  entry += "  {\"frame\": " + std::to_string(s.frame);
  // m picks the metric, 0 for PSNR and 1 for SSIM, and 4 * m + i is the figure's index: m = 1 with
  // i = 2 gives 6, SSIM of V.
  for (int m = 0; m < 2; ++m) {
    if (!score_computed(metrics_, 4 * m)) {
      continue;
    }
    entry += m == 0 ? ", \"psnr\": {" : ", \"ssim\": {";
    for (int i = 0; i < 4; ++i) {
      entry += std::string(i > 0 ? ", " : "") + "\"" + keys[i] +
               "\": " + figure_text(score(s, 4 * m + i), 4 * m + i, kind_);
    }
    entry += "}";
  }
  entry += "}";
  file_.write(entry);
  first_ = false;
}

status scores_report::finish(const pooled_scores& pooled,
                             const std::optional<frame_scores>& different) {
  const auto& poolings = score_poolings;
  if (kind_ == report_kind::csv) {
    for (const score_pooling& p : poolings) {
      std::string line = p.key;
      for (int i = 0; i < score_count; ++i) {
        line += ",";
        // With no frames the fields are left empty, since a mean would be 0 / 0.
        if (score_computed(metrics_, i) && pooled.frames() > 0) {
          line += figure_text(p.of(pooled, i), i, kind_);
        }
      }
      file_.write(line + "\n");
    }
    return file_.commit();
  }
  // first_ is still true when no frame was added, and the array then closes on the line it opened
  // on.
  std::string tail = first_ ? "],\n \"pooled\": {" : "\n ],\n \"pooled\": {";
  bool first_metric = true;
  for (int m = 0; m < 2; ++m) {
    if (!score_computed(metrics_, 4 * m)) {
      continue;
    }
    tail += std::string(first_metric ? "" : ",") +
            (m == 0 ? "\n  \"psnr\": {" : "\n  \"ssim\": {");
    first_metric = false;
    for (std::size_t p = 0; p < std::size(poolings); ++p) {
      tail += std::string(p > 0 ? ", " : "") + "\"" + poolings[p].key + "\": {";
      for (int i = 0; i < 4; ++i) {
        const int index = 4 * m + i;
        const std::string value =
            pooled.frames() > 0
                ? figure_text(poolings[p].of(pooled, index), index, kind_)
                : "null";
        tail +=
            std::string(i > 0 ? ", " : "") + "\"" + keys[i] + "\": " + value;
      }
      tail += "}";
    }
    tail += "}";
  }
  tail += "},\n \"first_difference\": ";
  // Row and column count from 0 within the plane named, so a chroma position is in chroma samples,
  // not luma ones.
  if (different && different->first_difference) {
    const frame_scores::difference& d = *different->first_difference;
    tail += "{\"frame\": " + std::to_string(different->frame) +
            ", \"plane\": \"" + keys[d.plane] +
            "\", \"row\": " + std::to_string(d.at.row) +
            ", \"column\": " + std::to_string(d.at.column) +
            ", \"input\": " + std::to_string(d.at.a) +
            ", \"other\": " + std::to_string(d.at.b) + "}";
  } else {
    tail += "null";
  }
  tail += "}\n";
  file_.write(tail);
  return file_.commit();
}

}  // namespace planejoin
