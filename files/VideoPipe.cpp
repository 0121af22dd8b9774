/*
 * Finds ffmpeg, chooses a container from a file name and runs ffmpeg as a child process between a
 * pipe and the output file. The constructor opens the target and starts the child; the caller then
 * writes frames to the pipe, and finish() closes it and collects the exit status. The process id
 * and the write end mark what is still open, so finish() can be called again.
 */
#include "VideoPipe.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

extern char **environ;

namespace mb {

std::optional<std::string> findProgram(const char *name)
{
    const char *path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t from = 0;
    // "<=" lets a trailing colon count as one more empty entry. An empty entry means the current
    // directory: "/bin:" is searched as "/bin" and then ".".
    while (from <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', from), dirs.size());
        std::string candidate = end > from ? dirs.substr(from, end - from) : std::string(".");
        candidate.append("/").append(name);
        struct stat st {};
        // A directory may carry the execute permission too, hence the test for a regular file.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        from = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> videoContainerFor(const std::string &name)
{
    const std::size_t dot = name.rfind('.');
    // A slash after the last dot means the dot belongs to a directory, as in "a.mp4/film".
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos)
        return std::nullopt;
    std::string ending = name.substr(dot + 1);
    std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ending == "mp4" || ending == "m4v")
        return "mp4";
    if (ending == "mkv")
        return "matroska";
    if (ending == "mov")
        return "mov";
    return std::nullopt;
}

QString missingFfmpegMessage()
{
    return QStringLiteral("Das Programm ffmpeg ist im Suchpfad (PATH) nicht zu finden; unter Debian bringt es "
                          "'apt install ffmpeg'");
}

QString VideoPipe::failure(int status)
{
    return QStringLiteral("ffmpeg ist mit dem Status %1 beendet worden (seine Meldung steht darüber); es ist kein "
                          "Video geschrieben worden")
        .arg(status);
}

VideoPipe::VideoPipe(const std::string &ffmpeg, OutputFile &target, const std::string &container,
                     const std::string &fps, const std::string &crf)
{
    target.open();
    const auto fault = [](int error) { return Exception(QStringLiteral("ffmpeg: ") + systemReason(error)); };
    int fds[2];
    // Close-on-exec keeps the write end out of ffmpeg, which would otherwise hold its own input
    // open and wait for an end that does not come.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw fault(errno);
    // The video's descriptor is 3 in ffmpeg, which opens it by name: seekable where it is a file.
    const int video = fcntl(target.descriptor(), F_DUPFD_CLOEXEC, 10);
    // A constructor that throws runs no destructor, so each way out closes the descriptors itself.
    if (video < 0) {
        const int error = errno;
        close(fds[0]);
        close(fds[1]);
        throw fault(error);
    }
    std::vector<std::string> args = {
        ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-f",       "image2pipe", "-framerate", fps, "-c:v",
        "png",  "-i",           "pipe:0",    "-c:v",  "libx264",  "-pix_fmt", "yuv420p",    "-crf",       crf};
    // "faststart" rewrites the finished file and needs seeking; fragments can be written straight
    // through.
    if (container != "matroska")
        args.insert(args.end(), {"-movflags", target.inPlace() ? "+frag_keyframe+empty_moov" : "+faststart"});
    args.insert(args.end(), {"-f", container, "-y", "/proc/self/fd/3"});
    std::vector<char *> argv;
    // argv points into the strings, so `args` must not change from here on.
    for (std::string &s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    // The copies on 0 and 3 lose close-on-exec and survive into ffmpeg. Being 10 or higher,
    // `video` is not overwritten by the copy onto 0.
    posix_spawn_file_actions_adddup2(&actions, video, 3);
    const int error = posix_spawn(&m_pid, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    close(video);
    if (error != 0) {
        close(fds[1]);
        m_pid = -1;
        throw fault(error);
    }
    m_write = fds[1];
}

VideoPipe::~VideoPipe()
{
    (void)finish();
}

int VideoPipe::finish()
{
    // Closing comes before waiting, because ffmpeg ends only after its input does.
    if (m_write >= 0)
        close(m_write);
    m_write = -1;
    if (m_pid < 0)
        return m_status;
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    // Exit status 1 stays 1; an end by signal 9 gives 128 + 9 = 137.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return m_status;
}

} // namespace mb
