/*
 * Compares two inputs frame by frame. compare_inputs opens the second with a request derived from
 * the first's, refuses a mismatch of size, chroma, depth or length, and then runs the frames
 * either in turn on the calling thread or, for regular files, on several workers. Both routes send
 * a frame through compare_one, where two frame_source objects find it and a frame_comparer scores
 * it. The workers share a ring of slots under one mutex and one condition variable: they fill it
 * in whatever order they finish, and the calling thread empties it in frame order.
 */
#include "lib/compare/comparison.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lib/compare/lockstep.hpp"
#include "lib/source/input.hpp"
#include "lib/support/message_text.hpp"
#include "lib/support/say.hpp"
#include "platform/worker_thread.hpp"

namespace planejoin {

namespace {

error refused_comparison(std::string line) {
  return error(failure_kind::refused, std::move(line));
}

// Whether OTHER names one file rather than the base name of three: by its
// name as the operands are judged, or because a file of that name exists.
bool other_is_one_file(const char* other) {
  if (names_one_file(other)) {
    return true;
  }
  // A name that stat cannot find, or that belongs to a directory, is left to count as a base name.
  struct stat status;
  return stat(other, &status) == 0 && !S_ISDIR(status.st_mode);
}

std::string form_text(const image_geometry& image,
                      const conversion_request& request) {
  return size_text(image.columns, image.rows) + " " + request.format->name;
}

// One input's frames: a pipe's read in turn from the input opened once,
// regular files' opened anew for each frame and put at it (a Y4M file's
// FRAME lines followed from the last frame found).
class frame_source {
 public:
  frame_source(const conversion_request& request, const image_geometry& image)
      : request_(request), image_(image) {}

  // The input as first opened: kept where it is a pipe; regular files are
  // counted.
  status take(run_input& opened) {
    // Name and kind are read before the move below, which leaves `opened` without its streams.
    name_ = files_text(opened);
    piped_ = read_from_pipe(opened);
    if (piped_) {
      current_ = std::move(opened);
      return {};
    }
    // Only the count is kept from a regular file: current_ stays unopened until find() is first
    // called.
    const result<std::uint64_t> held = frames_held(opened, request_, image_);
    if (!held) {
      return held.failure();
    }
    held_ = *held;
    return {};
  }
  bool piped() const { return piped_; }
  std::uint64_t held() const { return held_; }
  const std::string& name() const { return name_; }

  // Whether frame `frame` (the one after the last found, for a pipe) is
  // there to compare.
  result<bool> holds(std::uint64_t frame) {
    // A pipe can only tell whether anything follows what has been read, so `frame` plays no part
    // there and the caller has to ask in ascending order, once the frame before is done with.
    if (!piped_) {
      return frame < held_;
    }
    const result<bool> end = pipe_at_end(current_);
    if (!end) {
      return end.failure();
    }
    return !*end;
  }

  status find(std::uint64_t frame) {
    request_.frame = frame;
    if (piped_) {
      return find_frame(current_, request_, image_);
    }
    // The luma stream marks whether this source has opened its input yet. end_frame leaves that
    // stream alone, so the opening is done on the first frame and skipped afterwards.
    if (current_.y.stream == nullptr) {
      // open_input gets a copy, so nothing it may settle in the request reaches request_, which
      // find_frame and the comparer go on using.
      conversion_request opening = request_;
      result<run_input> opened = open_input(opening);
      if (!opened) {
        return opened.take_failure();
      }
      current_ = std::move(*opened);
    }
    if (current_.y4m && current_.one_file) {
      // The walk below goes forward only, so it starts over from the first line when the known one
      // lies past the frame, or when none is known.
      if (!line_ || line_frame_ > frame) {
        line_ = first_frame_line(current_);
        line_frame_ = 0;
      }
      // Where the file ends before the frame, find_frame says so.
      while (line_ && line_frame_ < frame) {
        // One call moves one frame on: a source that last found frame 4 and now wants 9 makes five
        // calls, from 4, 5, 6, 7 and 8. Jobs skip the frames other jobs took, so such gaps are
        // usual.
        const result<std::optional<std::uint64_t>> next = next_frame_line(
            current_, request_, image_, line_frame_, *line_, frame);
        if (!next) {
          return next.failure();
        }
        // An empty value here ends the loop, and makes the next find() start again from the first
        // line.
        line_ = *next;
        ++line_frame_;
      }
      if (line_) {
        frame_line_known(current_, frame, *line_);
      }
    }
    return find_frame(current_, request_, image_);
  }

  // After a frame: a pipe's frame goes (the pipe stays for the next); of
  // a regular file, the streams find_frame opens anew for each frame.
  void end_frame() {
    if (piped_) {
      release_frame(current_);
    } else if (current_.one_file) {
      // The luma stream stays open because find() would take a null one for an input not yet
      // opened. The closed ones are set to null so that they are not closed a second time.
      for (plane_file* plane : {&current_.u, &current_.v}) {
        if (plane->stream != nullptr) {
          std::fclose(plane->stream);
          plane->stream = nullptr;
        }
      }
    }
  }

  run_input& input() { return current_; }
  const conversion_request& request() const { return request_; }
  const image_geometry& image() const { return image_; }

 private:
  conversion_request request_;
  image_geometry image_;
  std::string name_;
  bool piped_ = false;
  std::uint64_t held_ = 0;
  run_input current_;
  std::optional<std::uint64_t> line_;  // where frame line_frame_'s line is
  // Has a meaning only while line_ holds a value.
  std::uint64_t line_frame_ = 0;
};

// What a frame's work says: to the caller's observer as it comes, or kept
// for the frame's turn; each line after "frame N: " where many frames are
// compared. Its temporary files are the job's.
class frame_observer final : public observer {
 public:
  frame_observer(observer& watch,
                 comparison_listener& listener,
                 int job,
                 bool many)
      : watch_(watch), listener_(listener), job_(job), many_(many) {}

  // Has to be called before each frame's work. `kept` must stay alive until that work is over;
  // null sends the lines straight to the caller's observer.
  void start_frame(std::uint64_t frame, std::vector<std::string>* kept) {
    frame_ = frame;
    kept_ = kept;
  }

  void say(std::string_view line) override {
    std::string text =
        many_ ? "frame " + std::to_string(frame_) + ": " + std::string(line)
              : std::string(line);
    // Jobs pass a vector, so that the caller's observer is not called from their threads;
    // hand_over says the lines later from its own.
    if (kept_ != nullptr) {
      kept_->push_back(std::move(text));
    } else {
      watch_.say(text);
    }
  }
  // Unlike the lines, this is not held back for the frame's turn: it reaches the listener at once,
  // on the thread doing the work.
  void temporary_file(const char* path) override {
    listener_.temporary_file(job_, path);
  }

 private:
  observer& watch_;
  comparison_listener& listener_;
  int job_;
  bool many_;
  std::uint64_t frame_ = 0;
  std::vector<std::string>* kept_ = nullptr;
};

// Everything a comparison's frames share.
struct frames_plan {
  conversion_request a_request;
  image_geometry a_image;
  conversion_request b_request;
  image_geometry b_image;
  frame_settings settings;
  std::uint64_t first;
  std::optional<std::uint64_t> last;  // known for regular files
  // Set from the request before `last` is filled in from the length of the files, so a one-frame
  // file compared without a named last frame still has "frame 0: " before its lines.
  bool many;
};

result<frame_scores> compare_one(frame_comparer& comparer,
                                 frame_source& a,
                                 frame_source& b,
                                 std::uint64_t frame,
                                 frame_observer& watch) {
  PLANEJOIN_TRY(a.find(frame));
  PLANEJOIN_TRY(b.find(frame));
  result<frame_scores> scores = comparer.compare(frame, a.input(), a.request(),
                                                 b.input(), b.request(), watch);
  // The sources let go of the frame only after the comparer has read it, and do so whether or not
  // the comparison succeeded.
  a.end_frame();
  b.end_frame();
  return scores;
}

// `frames` is the number of the first frame missing, which is also the count of those before it,
// as frames count from 0: with frame 1 missing the text says "ends after 1 frame".
error ends_before(const frame_source& ended,
                  const frame_source& goes_on,
                  std::uint64_t frames) {
  return refused_comparison(
      ended.name() + " ends after " + std::to_string(frames) +
      (frames == 1 ? " frame" : " frames") + " and " + goes_on.name() +
      " goes on: --compare takes two inputs of as many frames");
}

// Frames in turn, on this thread: from pipes, or with one job.
result<comparison_end> compare_in_turn(const frames_plan& plan,
                                       frame_source& a,
                                       frame_source& b,
                                       observer& watch,
                                       comparison_listener& listener) {
  frame_comparer comparer(plan.a_image, plan.b_image, plan.settings);
  PLANEJOIN_TRY(comparer.reserve());
  frame_observer frame_watch(watch, listener, 0, plan.many);
  comparison_end end;
  for (std::uint64_t k = plan.first;; ++k) {
    if (plan.last && k > *plan.last) {
      break;
    }
    const result<bool> a_holds = a.holds(k);
    if (!a_holds) {
      return a_holds.failure();
    }
    // Both sources are asked before either answer is acted on, since ending together and ending
    // apart lead to different results.
    const result<bool> b_holds = b.holds(k);
    if (!b_holds) {
      return b_holds.failure();
    }
    // Ending together is success only if no last frame was named and at least one was compared.
    // Two pipes of 3 frames with `last` 5 are refused at k = 3.
    if (!*a_holds && !*b_holds) {
      if (!plan.last && k > plan.first) {
        break;
      }
      return refused_comparison(
          frame_past_the_end(a.piped() ? a.input() : b.input(), k, k,
                             plan.a_request, plan.a_image));
    }
    if (*a_holds != *b_holds) {
      return *a_holds ? ends_before(b, a, k) : ends_before(a, b, k);
    }
    // Frames already run in order here, so their lines need no keeping.
    frame_watch.start_frame(k, nullptr);
    result<frame_scores> scores = compare_one(comparer, a, b, k, frame_watch);
    if (!scores) {
      return scores.take_failure();
    }
    end.incomplete = end.incomplete || scores->incomplete;
    ++end.frames;
    listener.frame_compared(*scores);
    // Going on would wrap k to 0 and start the frames over.
    if (k == UINT64_MAX) {
      break;
    }
  }
  return end;
}

// Frames of regular files on threads of their own, each with its own
// streams, handed to the caller in frame order: a job takes a frame only
// within `window` of the next to be handed over, so finished frames waiting
// for their turn stay few.
class frames_at_once {
 public:
  frames_at_once(const frames_plan& plan,
                 int jobs,
                 comparison_listener& listener,
                 observer& watch)
      : plan_(plan),
        listener_(listener),
        watch_(watch),
        window_(static_cast<std::uint64_t>(2 * jobs)),
        slots_(static_cast<std::size_t>(window_)),
        next_(plan.first),
        handed_(plan.first) {
    // Each job refers back to this object and is handed to its thread by address, so it is
    // allocated on its own and stays put while the vector grows. No thread runs until start().
    for (int j = 0; j < jobs; ++j) {
      jobs_.push_back(std::make_unique<job>(*this, j));
    }
  }

  // Threads must be joined before the members they use go away. After hand_over this is a second
  // stop(), so worker_thread has to accept another join, and one on a thread that did not start.
  ~frames_at_once() { stop(); }

  // Starts the jobs' threads: how many there are.
  int start() {
    // A thread that fails to start costs only speed: frames are drawn from a shared counter, not
    // dealt out to jobs, so the others cover them all. With none started hand_over would wait
    // forever, hence the count.
    int started = 0;
    for (auto& j : jobs_) {
      if (j->thread.start(&frames_at_once::run_job, j.get())) {
        ++started;
      }
    }
    return started;
  }

  result<comparison_end> hand_over() {
    comparison_end end;
    for (std::uint64_t k = plan_.first; k <= *plan_.last; ++k) {
      slot taken;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        slot& s = slots_[k % window_];
        changed_.wait(lock, [&] { return s.ready; });
        taken = std::move(s);
        // The slot is cleared before handed_ moves on, because that move lets a job take the frame
        // that uses the same slot. With a window of 4, frames 5 and 9 share slot 1, and 9 can be
        // taken once handed_ is 6. A move alone would leave `ready` true.
        s = slot{};
        handed_ = k + 1;
      }
      changed_.notify_all();
      // The observer and the listener are called with the mutex released, so a slow one does not
      // keep jobs from storing their frames.
      for (const std::string& line : taken.said) {
        watch_.say(line);
      }
      if (!*taken.outcome) {
        // Later frames, even finished ones, are dropped: the failure reported is that of the
        // earliest failing frame, whatever order the jobs ended in.
        stop();
        return taken.outcome->take_failure();
      }
      const frame_scores& scores = **taken.outcome;
      end.incomplete = end.incomplete || scores.incomplete;
      ++end.frames;
      listener_.frame_compared(scores);
      if (k == UINT64_MAX) {
        break;
      }
    }
    stop();
    return end;
  }

 private:
  // A finished frame waiting for its turn. The job builds it privately and moves it in under the
  // mutex, so hand_over does not see it half filled.
  struct slot {
    bool ready = false;
    std::optional<result<frame_scores>> outcome;
    std::vector<std::string> said;
  };

  // What one thread needs for itself. Its sources are not given an input through take(), so they
  // count as regular files and open their own streams at the first find(). Lines are always
  // numbered, as two jobs or more mean two frames or more.
  struct job {
    job(frames_at_once& run, int index)
        : run(run),
          a(run.plan_.a_request, run.plan_.a_image),
          b(run.plan_.b_request, run.plan_.b_image),
          comparer(run.plan_.a_image, run.plan_.b_image, run.plan_.settings),
          watch(run.watch_, run.listener_, index, true) {}
    frames_at_once& run;
    frame_source a;
    frame_source b;
    frame_comparer comparer;
    frame_observer watch;
    worker_thread thread;
  };

  static void run_job(void* context) {
    job& j = *static_cast<job*>(context);
    frames_at_once& run = j.run;
    // A failure here is not returned but becomes the outcome of each frame this job takes, so it
    // reaches the caller through hand_over, which would otherwise wait for a slot nobody fills.
    const status reserved = j.comparer.reserve();
    for (;;) {
      std::uint64_t k;
      {
        std::unique_lock<std::mutex> lock(run.mutex_);
        run.changed_.wait(lock, [&] {
          return run.stopping_ || run.done_taking_ ||
                 run.next_ < run.handed_ + run.window_;
        });
        if (run.stopping_ || run.done_taking_) {
          return;
        }
        k = run.next_;
        // The last frame sets a flag instead of raising next_, which would wrap to 0 if that frame
        // were UINT64_MAX.
        if (k == *run.plan_.last) {
          run.done_taking_ = true;
        } else {
          ++run.next_;
        }
      }
      slot done;
      j.watch.start_frame(k, &done.said);
      if (!reserved) {
        done.outcome.emplace(reserved.failure());
      } else {
        done.outcome.emplace(compare_one(j.comparer, j.a, j.b, k, j.watch));
      }
      done.ready = true;
      {
        std::lock_guard<std::mutex> lock(run.mutex_);
        run.slots_[k % run.window_] = std::move(done);
      }
      // Jobs and hand_over wait on the same condition variable for different things, so waking
      // just one could wake the wrong one.
      run.changed_.notify_all();
    }
  }

  void stop() {
    {
      // The flag is set under the mutex so that a job between testing its condition and going to
      // sleep cannot miss the wake-up. A job busy with a frame finishes it first.
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (auto& j : jobs_) {
      j->thread.join();
    }
  }

  // Read by the jobs without the mutex, so it must outlive them and stay unchanged while they run.
  const frames_plan& plan_;
  comparison_listener& listener_;
  observer& watch_;
  std::uint64_t window_;
  std::vector<slot> slots_;
  std::vector<std::unique_ptr<job>> jobs_;
  // Guards slots_, next_, handed_ and the two flags.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_;    // the next frame a job takes
  std::uint64_t handed_;  // the next frame handed to the caller
  bool done_taking_ = false;
  bool stopping_ = false;
};

// OTHER's request: INPUT's settled one, OTHER's name, and the size given
// (or INPUT's) where its own header gives none.
struct other_opening {
  conversion_request request;
  // These own the text that request.width_text and height_text may point into, so the object has
  // to stay in place and outlive every copy of the request.
  std::string width;
  std::string height;
};

void make_other_request(other_opening& o,
                        const conversion_request& input_request,
                        const image_geometry& image,
                        const char* other) {
  o.request = input_request;
  conversion_request& r = o.request;
  r.base = other;
  r.one_file = other_is_one_file(other);
  r.one_file_if_y4m = false;
  r.format_argument = nullptr;  // a Y4M header says OTHER's form
  if (ends_with_any_case(other, ".y4m")) {
    r.width_text = r.height_text = nullptr;
  } else if (r.width_text == nullptr) {
    // Reached when INPUT was given no size as text: its measured size is written out, so 640
    // columns become "640". A size that was given is kept from the copied request.
    o.width = std::to_string(image.columns);
    o.height = std::to_string(image.rows);
    r.width_text = o.width.c_str();
    r.height_text = o.height.c_str();
  }
}

}  // namespace

result<comparison_end> compare_inputs(const conversion_request& input_request,
                                      run_input& input,
                                      const image_geometry& image,
                                      const comparison_request& request,
                                      observer& watch,
                                      comparison_listener& listener) {
  other_opening other;
  make_other_request(other, input_request, image, request.other);
  result<run_input> opened = open_input(other.request);
  if (!opened) {
    return opened.take_failure();
  }
  run_input& b_input = *opened;
  // Measured only after open_input, because a Y4M OTHER has its size and form in its own header.
  const result<image_geometry> b_measured =
      geometry_of(other.request.width.value, other.request.height.value,
                  other.request.layout, other.request.form);
  if (!b_measured) {
    return b_measured.failure();
  }
  const image_geometry& b_image = *b_measured;
  // Samples are compared without scaling, so depth has to match too: 8-bit against 10-bit is
  // refused even for the same picture.
  if (b_image.columns != image.columns || b_image.rows != image.rows ||
      b_image.form.chroma != image.form.chroma ||
      b_image.form.sample_bits != image.form.sample_bits) {
    return refused_comparison(
        files_text(b_input) + " holds " + form_text(b_image, other.request) +
        " frames and " + files_text(input) + " " +
        form_text(image, input_request) +
        ": --compare takes two inputs of one size and form");
  }

  frames_plan plan{input_request,
                   image,
                   other.request,
                   b_image,
                   {request.metrics, &sum_kernels_for(*request.path),
                    request.picture.name ? &request.picture : nullptr,
                    conversion_at_depth(input_request.how.matrix,
                                        input_request.how.studio_range,
                                        image.form.sample_bits, 8)},
                   request.first,
                   request.last,
                   !request.last || *request.last > request.first};
  frame_source a(plan.a_request, plan.a_image);
  frame_source b(plan.b_request, plan.b_image);
  // From here a pipe's streams belong to its source, so `input` and `b_input` are used below for
  // regular files only.
  PLANEJOIN_TRY(a.take(input));
  PLANEJOIN_TRY(b.take(b_input));
  const auto count = [](std::uint64_t frames) {
    return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
  };
  // The whole lengths must agree even when a range is asked for: files of 10 and 12 frames are
  // refused for frames 0 to 4.
  if (!a.piped() && !b.piped() && a.held() != b.held()) {
    return refused_comparison(a.name() + " holds " + count(a.held()) + " and " +
                              b.name() + " " + count(b.held()) + " of " +
                              form_text(image, input_request) +
                              ": --compare takes two inputs of as many "
                              "frames");
  }
  // Regular files say at once whether they hold the frames asked for.
  for (const frame_source* source : {&a, &b}) {
    if (source->piped()) {
      continue;
    }
    const std::uint64_t held = source->held();
    // Frames count from 0, so with 10 held, frame 9 is there and 10 is not.
    if (plan.first >= held || (plan.last && *plan.last >= held)) {
      const std::uint64_t past = plan.first >= held ? plan.first : *plan.last;
      return refused_comparison(
          frame_past_the_end(source == &a ? input : b_input, past, held,
                             source == &a ? input_request : other.request,
                             source == &a ? image : b_image));
    }
  }
  if (!a.piped() && !b.piped()) {
    if (!plan.last) {
      // Cannot wrap below 0: the check above has shown that `first` is less than the count.
      plan.last = a.held() - 1;
    }
    const std::uint64_t frames = *plan.last - plan.first + 1;
    // No more jobs than frames: 8 jobs for 3 frames become 3, and a request of 0 or less becomes
    // 1.
    const int jobs = static_cast<int>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(std::max(request.jobs, 1)), frames));
    if (jobs > 1) {
      frames_at_once run(plan, jobs, listener, watch);
      // Where no thread starts, no frame has been taken yet, and the comparison falls through to
      // the calling thread.
      if (run.start() > 0) {
        return run.hand_over();
      }
    }
  }
  return compare_in_turn(plan, a, b, watch, listener);
}

}  // namespace planejoin
