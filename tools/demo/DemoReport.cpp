/*
 * Turns the demo's command line into options, times its phases and frames, reports the frame
 * loop's progress on stdout, sorts the ERROR records of the newest engine log and builds the
 * summary text. PhaseLog::End measures from the time the last Begin stored, so each End needs a
 * Begin before it. FrameTimes gathers one Add per drawn frame and feeds the mean to both
 * Progress::Frame and FormatSummary. Nothing here calls the library.
 */
#include "demo/DemoReport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace ZelDemo {
namespace fs = std::filesystem;

namespace {

// Base-10 strtol that rejects empty text, trailing characters and values outside low to high. For
// example "12x" fails because end stops at 'x'. *out is written only on success.
bool ParseCount(const char* text, int low, int high, int* out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end || value < low || value > high)
        return false;
    *out = static_cast<int>(value);
    return true;
}

// Splits at the first 'x': "800x600" gives "800" and "600", each from 16 to 4096, and "800x" fails
// on the empty height. Width is stored before height is checked, so "640x9" leaves width at 640
// although the call fails.
bool ParseSize(const char* text, int* width, int* height) {
    const char* x = std::strchr(text, 'x');
    if (!x)
        return false;
    const std::string w(text, x);
    return ParseCount(w.c_str(), 16, 4096, width) && ParseCount(x + 1, 16, 4096, height);
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// snprintf cuts any formatted line longer than 511 characters, so an overlong resource name or
// path is truncated in the summary.
void Append(std::string& out, const char* format, auto... values) {
    char line[512];
    std::snprintf(line, sizeof(line), format, values...);
    out += line;
}

}  // namespace

const char* DemoUsage() {
    return "usage: zel_demo [--lib path/to/libZelEngine.so] [--out dir] [--frames N] "
           "[--size WxH] [--quick] [--window]\n";
}

// The two flags take no value, and every other option consumes the next argument. The --quick
// defaults are applied only after the loop, so "--frames 90 --quick" keeps 90 frames.
bool ParseDemoOptions(int argc, char** argv, DemoOptions* options, std::string* error) {
    bool framesGiven = false, sizeGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!std::strcmp(arg, "--quick")) {
            options->quick = true;
            continue;
        }
        if (!std::strcmp(arg, "--window")) {
            options->window = true;
            continue;
        }
        // Checked before the option's name, so an unknown option given as the last argument is
        // reported as having no value.
        if (!value) {
            *error = std::string("no value after ") + arg;
            return false;
        }
        // Steps past the value so it is not read as the next option.
        ++i;
        if (!std::strcmp(arg, "--lib")) {
            options->library = value;
        } else if (!std::strcmp(arg, "--out")) {
            options->out = value;
        } else if (!std::strcmp(arg, "--frames")) {
            if (!ParseCount(value, 1, 100000, &options->frames)) {
                *error = std::string("--frames takes a count from 1 to 100000, not ") + value;
                return false;
            }
            framesGiven = true;
        } else if (!std::strcmp(arg, "--size")) {
            if (!ParseSize(value, &options->width, &options->height)) {
                *error = std::string("--size takes WxH (16 to 4096 each), not ") + value;
                return false;
            }
            sizeGiven = true;
        } else {
            *error = std::string("unknown option ") + arg;
            return false;
        }
    }
    if (options->quick) {
        if (!framesGiven)
            options->frames = 60;
        if (!sizeGiven) {
            options->width = 400;
            options->height = 300;
        }
    }
    return true;
}

// If the log cannot be opened, getline fails at once and all three lists come back empty. A line
// matching both lists counts as provoked, because that list is checked first.
ErrorLines SortErrorLines(const std::string& logPath, const std::vector<std::string>& provoked,
                          const std::vector<std::string>& skipped) {
    ErrorLines lines;
    std::ifstream in(logPath);
    auto holdsOne = [](const std::string& line, const std::vector<std::string>& texts) {
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
            return line.find(text) != std::string::npos;
        });
    };
    for (std::string line; std::getline(in, line);) {
        // A record at the error level: " :ERROR:" after its time and thread.
        if (line.find(" :ERROR:") == std::string::npos)
            continue;
        if (holdsOne(line, provoked))
            lines.provoked.push_back(line);
        else if (holdsOne(line, skipped))
            lines.skipped.push_back(line);
        else
            lines.unexpected.push_back(line);
    }
    return lines;
}

// Looks in "EngineLog" relative to the current directory and considers only "Engine_*.log" files.
// A missing directory leaves the loop empty and the result empty. When two files have equal times,
// the first one seen is kept.
std::string NewestEngineLog() {
    std::error_code ec;
    fs::path newest;
    fs::file_time_type newestTime{};
    for (const auto& entry : fs::directory_iterator("EngineLog", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Engine_", 0) != 0 || entry.path().extension() != ".log")
            continue;
        const auto time = entry.last_write_time(ec);
        if (newest.empty() || time > newestTime) {
            newest = entry.path();
            newestTime = time;
        }
    }
    return newest.empty() ? std::string() : fs::absolute(newest, ec).string();
}

// The first frame (drawn still 0) seeds both min and max. Without this, minMs would stay at its
// starting 0.
void FrameTimes::Add(double ms) {
    minMs = drawn ? std::min(minMs, ms) : ms;
    maxMs = drawn ? std::max(maxMs, ms) : ms;
    totalMs += ms;
    ++drawn;
}

void PhaseLog::Begin(const char* name) {
    name_ = name;
    start_ = std::chrono::steady_clock::now();
}

double PhaseLog::End(const std::string& outcome) {
    const double ms = MsSince(start_);
    char line[512];
    std::snprintf(line, sizeof(line), "%-16s %9.1f ms  %s", name_.c_str(), ms, outcome.c_str());
    lines_.push_back(line);
    std::printf("zel_demo: %s\n", line);
    std::fflush(stdout);
    return ms;
}

void PhaseLog::Skip(const std::string& step, const std::string& why) {
    skipped_.push_back(step + " (" + why + ")");
    std::printf("zel_demo:   skipped: %s (%s)\n", step.c_str(), why.c_str());
}

void PhaseLog::Note(const std::string& text) {
    std::printf("zel_demo:   %s\n", text.c_str());
}

// Whether stdout is a terminal is decided once, here, and chooses between in-place and plain-line
// output for the whole run.
Progress::Progress(int frames)
    : frames_(frames),
      terminal_(isatty(STDOUT_FILENO) != 0),
      start_(std::chrono::steady_clock::now()) {}

// index counts the frames done, starting at 1. An index of 0 would divide by zero in the time
// left. Off a terminal, a line prints when index reaches the next tenth, and the last frame always
// prints. With 300 frames the first line comes at index 30 (30*10 >= 1*300). With 5 frames, index
// 1 advances nextTenth from 1 to 3 in one call.
void Progress::Frame(int index, double frameMs, const FrameTimes& times) {
    const int percent = index * 100 / frames_;
    if (!terminal_) {
        if (index * 10 < nextTenth_ * frames_ && index != frames_)
            return;
        while (nextTenth_ * frames_ <= index * 10) ++nextTenth_;
    }
    const double elapsed = MsSince(start_);
    // The mean time per frame so far times the frames still to draw, in seconds. At 20 s after
    // frame 100 of 300 this gives 40 s.
    const double left = elapsed / index * (frames_ - index) / 1000.0;
    const double mean = times.MeanMs();
    std::printf("%szel_demo: frame %d/%d %3d%%  %7.1f ms/frame  %6.1f fps  %5.0f s left%s",
                terminal_ ? "\r" : "", index, frames_, percent, frameMs,
                mean > 0.0 ? 1000.0 / mean : 0.0, left, terminal_ ? "" : "\n");
    std::fflush(stdout);
}

// Only the redrawn terminal line lacks a newline; plain lines already end with one.
void Progress::Finish() {
    if (terminal_)
        std::printf("\n");
}

// Frames per second shows 0 when no frame was drawn. Of the ERROR lines, only the unexpected ones
// are listed in full; the others appear as counts.
std::string FormatSummary(const Summary& s) {
    std::string out = "zel_demo: summary\n  phases\n";
    for (const std::string& line : s.phases) out += "    " + line + "\n";
    Append(out, "  frames            %d drawn of a %d-frame path\n", s.times.drawn, s.pathFrames);
    Append(out, "  ms per frame      mean %.2f  min %.2f  max %.2f\n", s.times.MeanMs(),
           s.times.minMs, s.times.maxMs);
    Append(out, "  frames per second %.1f\n",
           s.times.MeanMs() > 0.0 ? 1000.0 / s.times.MeanMs() : 0.0);
    Append(out, "  last frame        %u draw calls, %u primitives\n", s.drawCalls, s.primitives);
    out += "  resources\n";
    for (const Summary::Resource& r : s.resources)
        Append(out, "    %-22s %6u  %10u bytes\n", r.name, r.count, r.bytes);
    Append(out, "    %-22s %6s  %10u bytes\n", "process heap", "", s.heapBytes);
    Append(out, "    %-22s %6s  %10u bytes\n", "texture memory", "", s.textureBytes);
    Append(out, "  tasks             %d queued, %d run\n", s.tasksQueued, s.tasksRun);
    Append(out, "  images written    %zu\n", s.images.size());
    for (const std::string& image : s.images) out += "    " + image + "\n";
    Append(out, "  picking           %zu\n", s.picks.size());
    for (const std::string& pick : s.picks) out += "    " + pick + "\n";
    Append(out, "  steps skipped     %zu\n", s.skipped.size());
    for (const std::string& step : s.skipped) out += "    " + step + "\n";
    out += "  log file          " + (s.log.empty() ? std::string("(none written)") : s.log) + "\n";
    Append(out,
           "  ERROR lines       %d found, %zu provoked, %zu from skipped steps, %zu unexpected\n",
           s.errors.Found(), s.errors.provoked.size(), s.errors.skipped.size(),
           s.errors.unexpected.size());
    for (const std::string& line : s.errors.unexpected) out += "    unexpected: " + line + "\n";
    return out;
}

}  // namespace ZelDemo
