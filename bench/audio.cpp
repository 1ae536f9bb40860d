// What sound costs: the delay from a source being requested to its first sample being
// mixed (against the budget of two 60 Hz ticks), and the time to decode a 3-minute
// stereo Ogg Vorbis and MP3 file whole, beside ogg123 and mpg123 (or sox, when those are
// missing) decoding the same files to nowhere. Each figure is the median of a few runs.
//
// Usage: bench_audio
//   Needs sox with its Ogg and MP3 formats to make the two files (scripts/install-deps.sh);
//   the delay is measured on the engine's silent device, the one that stands in for a
//   missing sound card, which its own thread mixes in real time.
#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_decode.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool on_path(const char *program)
{
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Wall-clock milliseconds of one run of argv with its output thrown away; <0 on failure.
double run_ms(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const std::string &arg : argv) {
        args.push_back(const_cast<char *>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto started = Clock::now();
    pid_t pid = 0;
    int status = 1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1.0;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Our decode, from reading the file to the finished PCM, as the engine does it.
double decode_ms(const std::string &path, uint64_t *bytes)
{
    const auto started = Clock::now();
    const std::string data = read_file(path);
    AudioDecoded decoded;
    if (audio_decode_memory(data.data(), data.size(), 1, AUDIO_MAX_DECODED_BYTES, &decoded) != AUDIO_DECODED) {
        return -1.0;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    *bytes = decoded.size;
    SDL_free(decoded.data);
    return ms;
}

struct FirstSample {
    SDL_atomic_t sounding;
    Uint64 at;
};

void watch(void *user, const float *frames, int count)
{
    FirstSample *first = (FirstSample *)user;
    for (int i = 0; i < count * 2 && !SDL_AtomicGet(&first->sounding); i++) {
        if (frames[i] != 0.0f) {
            first->at = SDL_GetPerformanceCounter();
            SDL_AtomicSet(&first->sounding, 1);
        }
    }
}

void bench_latency()
{
    FirstSample first = {};
    AudioEngine engine;
    if (!audio_init(&engine, AUDIO_OUTPUT_SILENT, watch, &first)) {
        std::printf("latency: no silent device\n");
        return;
    }
    std::vector<float> tone(4410);
    for (size_t i = 0; i < tone.size(); i++) {
        tone[i] = 0.5f * (float)std::sin(i * 0.0627);
    }
    std::vector<double> delays;
    for (int run = 0; run < 25; run++) {
        SDL_Delay(37); // lands the request at a different point of the mixing period each time
        SDL_AtomicSet(&first.sounding, 0);
        AudioSource request = {};
        request.kind = AUDIO_STATIC;
        request.samples = tone.data();
        request.sample_count = (uint32_t)tone.size();
        request.channels = 1;
        request.frequency = 44100;
        request.gain = request.pitch = 1.0f;
        const Uint64 requested = SDL_GetPerformanceCounter();
        AudioSource *source = audio_play_source(&engine, &request);
        while (source && !SDL_AtomicGet(&first.sounding)) {
            SDL_Delay(1);
        }
        delays.push_back((double)(first.at - requested) * 1000.0 / (double)SDL_GetPerformanceFrequency());
        audio_stop_source(&engine, source);
        SDL_Delay(20); // the mix of the stopped source is over
    }
    audio_quit(&engine);
    std::printf("%-34s %10.1f ms %10s %10s   (worst %.1f ms; budget two ticks = 33.3 ms)\n",
                "request to first mixed sample", median(delays), "-", "-", *std::max_element(delays.begin(), delays.end()));
}

void bench_decode(const char *what, const std::string &path, const std::vector<std::vector<std::string>> &peers)
{
    std::vector<double> ours;
    uint64_t bytes = 0;
    for (int run = 0; run < 3; run++) {
        ours.push_back(decode_ms(path, &bytes));
    }
    for (const std::vector<std::string> &peer : peers) {
        if (!on_path(peer[0].c_str())) {
            continue;
        }
        std::vector<double> theirs;
        for (int run = 0; run < 3; run++) {
            theirs.push_back(run_ms(peer));
        }
        const double our_ms = median(ours), their_ms = median(theirs);
        std::printf("%-34s %10.1f ms %10.1f ms %9.2fx  (%s; %.1f MB of PCM)\n", what, our_ms, their_ms,
                    our_ms / their_ms, peer[0].c_str(), bytes / 1e6);
        return;
    }
    std::printf("%-34s %10.1f ms %10s\n", what, median(ours), "no peer");
}

} // namespace

int main()
{
    if (!on_path("sox")) {
        std::fprintf(stderr, "bench_audio needs sox to make its 3-minute files\n");
        return 1;
    }
    char dir_template[] = "/tmp/qzv-bench-audio-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::string ogg = dir + "/three_minutes.ogg", mp3 = dir + "/three_minutes.mp3";
    for (const std::string &file : {ogg, mp3}) {
        if (run_ms({"sox", "-n", "-r", "44100", "-c", "2", file, "synth", "180", "sine", "220-880", "sine", "330"}) < 0) {
            std::fprintf(stderr, "sox could not make %s\n", file.c_str());
            return 1;
        }
    }
    SDL_Init(0);
    std::printf("%-34s %13s %13s %10s\n", "figure", "quartzvale", "peer", "ratio");
    bench_latency();
    bench_decode("decode 3 min stereo Ogg Vorbis", ogg,
                 {{"ogg123", "-q", "-d", "raw", "-f", "/dev/null", ogg}, {"sox", ogg, "-t", "raw", "/dev/null"}});
    bench_decode("decode 3 min stereo MP3", mp3,
                 {{"mpg123", "-q", "-s", mp3}, {"sox", mp3, "-t", "raw", "/dev/null"}});
    std::remove(ogg.c_str());
    std::remove(mp3.c_str());
    rmdir(dir.c_str());
    SDL_Quit();
    return 0;
}
