#pragma once

// A film's frames into a video: PNGs piped into ffmpeg, which encodes them (H.264, yuv420p) and
// writes the video through an OutputFile's descriptor, so the video replaces its name only once
// it is complete, as a picture does.

#include "OutputFile.h"

#include <sys/types.h>

#include <optional>
#include <string>

namespace mb {

// The program on the search path (PATH), or nothing.
std::optional<std::string> findProgram(const char *name);

// The container ffmpeg writes for a video's name: "mp4" for .mp4 and .m4v, "matroska" for .mkv,
// "mov" for .mov; nothing for any other name.
std::optional<std::string> videoContainerFor(const std::string &name);

// The message for ffmpeg missing from the search path.
QString missingFfmpegMessage();

class VideoPipe {
public:
    // Starts `ffmpeg` reading PNGs at `fps` frames a second from a pipe and writing the video in
    // `container` with quality `crf` into `target` (opened here). A file gets its index moved to the
    // front; a device, pipe or standard output a fragmented MP4. Throws mb::Exception.
    VideoPipe(const std::string &ffmpeg, OutputFile &target, const std::string &container, const std::string &fps,
              const std::string &crf);
    ~VideoPipe(); // closes the pipe and waits for ffmpeg
    VideoPipe(const VideoPipe &) = delete;
    VideoPipe &operator=(const VideoPipe &) = delete;

    // Where the frames go, as PNG files one after the other.
    int pipe() const noexcept { return m_write; }
    // Closes the pipe and waits for ffmpeg: its exit status, or 128 + the signal that ended it.
    int finish();
    // The fault of ffmpeg ending with `status`: "ffmpeg ist mit dem Status N beendet worden ...".
    static QString failure(int status);

private:
    int m_write = -1;
    pid_t m_pid = -1;
    int m_status = 0;
};

} // namespace mb
