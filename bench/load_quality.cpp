// How close MODE13 load comes to a photo, next to ImageMagick. Renders a few
// photo-like pictures (all 4:3, so that ImageMagick's 320x200! fills the
// screen the same way), loads each into an adapter with and without
// dithering, and prints the PSNR of the adapter's picture, decoded through
// its DAC, against the picture scaled onto the screen as MODE13 load scales
// it (before the colours are reduced). Where ImageMagick is installed, it
// does the same with -resize 320x200! -colors 256 (+dither for no
// dithering), and, to tell its scaling from its colour reduction, with
// -colors 256 alone on the scaled picture.
//
//   mode13_load_quality BIN_DIR WORK_DIR
//
// The rendered pictures stay in WORK_DIR as NAME.png.
#include <math.h>
#include <spawn.h>
#include <spng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clock_and_argv.hpp"
#include "mode13/photo/decode.hpp"
#include "mode13/photo/input.hpp"
#include "mode13/photo/quantize.hpp"

extern char** environ;

namespace {

struct Rgb {
    double r, g, b;
};

// Value noise: a smooth random field on a lattice, summed over octaves.
double lattice(int x, int y, unsigned seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

double noise(double x, double y, unsigned seed) {
    const int x0 = static_cast<int>(floor(x)), y0 = static_cast<int>(floor(y));
    const double fx = x - x0, fy = y - y0;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double top = lattice(x0, y0, seed) + (lattice(x0 + 1, y0, seed) - lattice(x0, y0, seed)) * sx;
    const double bottom = lattice(x0, y0 + 1, seed) + (lattice(x0 + 1, y0 + 1, seed) - lattice(x0, y0 + 1, seed)) * sx;
    return top + (bottom - top) * sy;
}

double fractal(double x, double y, unsigned seed, int octaves = 6) {
    double sum = 0, amplitude = 0.5;
    for (int i = 0; i < octaves; ++i, x *= 2, y *= 2, amplitude /= 2) sum += amplitude * noise(x, y, seed + i);
    return sum;
}

Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// An evening landscape: a sky from gold to violet, a sun with its glow,
// two ranges of hills, a lake that mirrors the sky, and grass.
Rgb landscape(double u, double v) {
    const Rgb gold{1.0, 0.72, 0.35}, violet{0.28, 0.2, 0.5};
    const double horizon = 0.62;
    const auto sky = [&](double x, double y) {
        Rgb c = mix(violet, gold, clamp01(y / horizon));
        const double d = hypot(x - 0.68, (y - 0.38) * 0.75);
        c = mix(c, {1.0, 0.95, 0.8}, clamp01(0.06 / (d + 0.01) - 0.25) * 0.8);
        if (d < 0.045) c = {1.0, 0.97, 0.88};
        const double cloud = clamp01((fractal(x * 4, y * 12, 7) - 0.5) * 3) * clamp01(1 - y / horizon);
        return mix(c, {0.85, 0.55, 0.6}, cloud * 0.6);
    };
    const double far = horizon - 0.12 - 0.12 * fractal(u * 3, 0.5, 21, 7);
    const double near = horizon - 0.02 - 0.1 * fractal(u * 2 + 5, 0.5, 33, 7);
    if (v < far) return sky(u, v);
    if (v < near) return mix({0.35, 0.25, 0.45}, {0.45, 0.35, 0.5}, fractal(u * 20, v * 20, 41) * (v - far) * 8);
    if (v < horizon) return mix({0.15, 0.2, 0.18}, {0.25, 0.3, 0.2}, fractal(u * 40, v * 40, 51));
    if (v < 0.85) {  // the lake, mirroring what stands above it, with ripples
        const double ripple = 0.02 * sin(v * 500 + 4 * fractal(u * 8, v * 30, 61)) * (v - horizon);
        return mix(landscape(u + ripple, 2 * horizon - v), {0.1, 0.15, 0.25}, 0.3 + (v - horizon));
    }
    const double blades = fractal(u * 120, v * 30, 71);
    return mix({0.12, 0.25, 0.08}, {0.45, 0.6, 0.2}, blades * (v - 0.8) * 4);
}

// Colour noise of many scales, like a cloudy nebula.
Rgb nebula(double u, double v) {
    return {fractal(u * 3, v * 3, 1), fractal(u * 3, v * 3, 100) * 0.8, fractal(u * 3 + 9, v * 3, 200)};
}

// Smooth ramps in all three colours: bands show where colours run short.
Rgb gradients(double u, double v) { return {u, 0.5 + 0.5 * sin(6.28318 * (u + v) / 2), 1 - v}; }

// A still life of shaded balls on a checked floor.
Rgb balls(double u, double v) {
    Rgb c = v > 0.55 ? ((static_cast<int>(u * 12 + 100) + static_cast<int>((v - 0.55) * 30)) % 2 ? Rgb{0.8, 0.78, 0.7}
                                                                                                 : Rgb{0.3, 0.25, 0.2})
                     : mix({0.1, 0.12, 0.2}, {0.3, 0.35, 0.45}, v / 0.55);
    const struct {
        double x, y, radius;
        Rgb colour;
    } spheres[] = {{0.25, 0.55, 0.16, {0.9, 0.2, 0.15}},
                   {0.55, 0.6, 0.12, {0.2, 0.6, 0.9}},
                   {0.78, 0.5, 0.1, {0.95, 0.8, 0.2}},
                   {0.42, 0.75, 0.08, {0.3, 0.85, 0.35}}};
    for (const auto& s : spheres) {
        const double dx = (u - s.x) / s.radius, dy = (v - s.y) / (s.radius * 4 / 3);
        const double d2 = dx * dx + dy * dy;
        if (d2 >= 1) continue;
        const double nz = sqrt(1 - d2), light = clamp01(-0.5 * dx - 0.5 * dy + 0.7 * nz);
        c = mix(mix({0, 0, 0}, s.colour, 0.15 + 0.85 * light), {1, 1, 1}, pow(light, 30));
    }
    return c;
}

struct Scene {
    const char* name;
    unsigned width, height;
    Rgb (*colour)(double u, double v);
};

constexpr Scene kScenes[] = {
    {"landscape", 1600, 1200, landscape},
    {"nebula", 1280, 960, nebula},
    {"gradients", 1024, 768, gradients},
    {"balls", 1200, 900, balls},
};

std::vector<uint8_t> encode_rgb(unsigned width, unsigned height, const std::vector<uint8_t>& rgb) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    int error = spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    if (!error) error = spng_set_ihdr(ctx, &ihdr);
    if (!error) error = spng_encode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t length = 0;
    void* bytes = error ? nullptr : spng_get_png_buffer(ctx, &length, &error);
    spng_ctx_free(ctx);
    if (!bytes) {
        fprintf(stderr, "mode13_load_quality: cannot encode a PNG: %s\n", spng_strerror(error));
        exit(1);
    }
    std::vector<uint8_t> png(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + length);
    free(bytes);
    return png;
}

// The scene as an 8-bit RGB PNG (the colours taken as sRGB values).
std::vector<uint8_t> render(const Scene& scene) {
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t{scene.width} * scene.height * 3);
    for (unsigned y = 0; y < scene.height; ++y)
        for (unsigned x = 0; x < scene.width; ++x) {
            const Rgb c = scene.colour((x + 0.5) / scene.width, (y + 0.5) / scene.height);
            for (double component : {c.r, c.g, c.b})
                rgb.push_back(static_cast<uint8_t>(lround(clamp01(component) * 255)));
        }
    return encode_rgb(scene.width, scene.height, rgb);
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        fprintf(stderr, "mode13_load_quality: cannot write %s\n", path.c_str());
        exit(1);
    }
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (const kit::Result read = photo::read_file(path.c_str(), bytes); !read) {
        fprintf(stderr, "mode13_load_quality: %s: %s\n", path.c_str(), read.text());
        exit(1);
    }
    return bytes;
}

struct Timing {
    double wall_ms = -1, cpu_ms = -1;  // negative when the program failed
};

// Runs a program to its end, with OMP_NUM_THREADS set to `threads` unless
// that is 0; its wall-clock and CPU milliseconds (user and system).
Timing run(const std::vector<std::string>& args, unsigned threads = 0) {
    std::vector<char*> argv = argv_of(args);
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "OMP_NUM_THREADS=", 16) != 0) variables.push_back(*e);
    if (threads) variables.push_back("OMP_NUM_THREADS=" + std::to_string(threads));
    std::vector<char*> env = argv_of(variables);
    const double start = now_ms();
    pid_t pid;
    int status = 0;
    rusage usage{};
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), env.data()) != 0 ||
        wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    const double wall = now_ms() - start;
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return {wall, ms(usage.ru_utime) + ms(usage.ru_stime)};
}

// The medians of a few runs.
Timing median_of_runs(const std::vector<std::string>& args, unsigned threads) {
    constexpr int kRuns = 7;
    std::vector<double> wall, cpu;
    for (int i = 0; i < kRuns; ++i) {
        const Timing t = run(args, threads);
        if (t.wall_ms < 0) return t;
        wall.push_back(t.wall_ms);
        cpu.push_back(t.cpu_ms);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[kRuns / 2], cpu[kRuns / 2]};
}

// Any PNG decoded to 320 x 200 x RGB, 8 bits a component.
std::vector<uint8_t> rgb_of_png(const std::string& path) {
    const std::vector<uint8_t> png = read_file(path);
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    spng_ihdr ihdr{};
    size_t size = 0;
    std::vector<uint8_t> rgb;
    int error = spng_set_png_buffer(ctx.get(), png.data(), png.size());
    if (!error) error = spng_get_ihdr(ctx.get(), &ihdr);
    if (!error) error = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size);
    if (!error) {
        rgb.resize(size);
        error = spng_decode_image(ctx.get(), rgb.data(), size, SPNG_FMT_RGB8, 0);
    }
    if (error || ihdr.width != picture::kWidth || ihdr.height != picture::kHeight) {
        fprintf(stderr, "mode13_load_quality: %s is no 320 x 200 PNG\n", path.c_str());
        exit(1);
    }
    return rgb;
}

// The adapter's picture through its DAC, 8 bits a component.
std::vector<uint8_t> rgb_of_adapter(const std::string& path) {
    static picture::Picture shown;
    if (const kit::Result loaded = picture::load(path.c_str(), shown); !loaded) {
        fprintf(stderr, "mode13_load_quality: %s: %s\n", path.c_str(), loaded.text());
        exit(1);
    }
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < picture::kPixels; ++i) {
        const picture::Rgb c = picture::colour_of(shown, shown.pixels[i]);
        rgb.insert(rgb.end(), {c.red, c.green, c.blue});
    }
    return rgb;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    const double mse = sum / a.size();
    return mse == 0 ? INFINITY : 10 * log10(255.0 * 255.0 / mse);
}

std::string find_program(const char* name) {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

std::string cell(double db) {
    char text[32];
    snprintf(text, sizeof text, db < 0 ? "-" : "%.2f", db);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: mode13_load_quality BIN_DIR WORK_DIR\n");
        return 2;
    }
    const std::string bin = argv[1], work = argv[2];
    mkdir(work.c_str(), 0777);
    std::string magick = find_program("magick");
    if (magick.empty()) magick = find_program("convert-im6.q16");
    const std::string adapter = work + "/quality.adapter";
    setenv("MODE13_ADAPTER", adapter.c_str(), 1);

    printf("PSNR in dB against the picture scaled onto the 320 x 200 screen (before its colours are reduced)\n");
    printf("ImageMagick: %s\n\n", magick.empty() ? "not installed" : magick.c_str());
    // MODE13 load runs libimagequant on one thread unless OMP_NUM_THREADS
    // asks for more: both, as medians of wall-clock and CPU time.
    const unsigned cpus = static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN));
    char many[32];
    snprintf(many, sizeof many, "%u threads", cpus);
    printf("load ms: wall / CPU, medians of 7; 1 thread (MODE13 load's own) and %s (OMP_NUM_THREADS)\n\n", many);
    printf("%-10s %-6s %7s %13s %13s %14s %16s\n", "picture", "dither", "MODE13", "1 thread", many, "IM resize+256",
           "IM 256 on scaled");
    for (const Scene& scene : kScenes) {
        const std::string source = work + "/" + scene.name + ".png";
        write_file(source, render(scene));
        // The reference: the scene scaled exactly as MODE13 load scales it.
        static picture::Picture unused;
        photo::Rgba8Image photo;
        photo::Kind kind;
        std::vector<uint8_t> scaled;
        quantize::Placement placement;
        if (!photo::decode(read_file(source), kind, unused, photo) || kind != photo::Kind::Photo ||
            !quantize::scale_to_screen(photo, scaled, placement)) {
            fprintf(stderr, "mode13_load_quality: %s: cannot scale\n", source.c_str());
            return 1;
        }
        // The reference as a PNG, for ImageMagick's colour reduction alone.
        const std::string scaled_png = work + "/" + scene.name + "-scaled.png";
        write_file(scaled_png, encode_rgb(picture::kWidth, picture::kHeight, scaled));

        for (const bool dither : {true, false}) {
            std::vector<std::string> load{bin + "/MODE13", "load", source};
            if (!dither) load.push_back("--no-dither");
            const Timing one = median_of_runs(load, 1), all = median_of_runs(load, cpus);
            const Timing last = run(load);  // the adapter of the default setting, for the PSNR
            if (one.wall_ms < 0 || all.wall_ms < 0 || last.wall_ms < 0) {
                fprintf(stderr, "mode13_load_quality: MODE13 load %s failed\n", source.c_str());
                return 1;
            }
            const double ours = psnr(rgb_of_adapter(adapter), scaled);
            double theirs = -1, theirs_on_scaled = -1;
            if (!magick.empty()) {
                const std::string out = work + "/" + scene.name + "-im.png",
                                  out2 = work + "/" + scene.name + "-im2.png";
                std::vector<std::string> im{magick, source, "-resize", "320x200!"};
                std::vector<std::string> im2{magick, scaled_png};
                for (auto* args : {&im, &im2}) {
                    if (!dither) args->push_back("+dither");
                    args->insert(args->end(), {"-colors", "256"});
                }
                im.push_back("PNG24:" + out);
                im2.push_back("PNG24:" + out2);
                if (run(im).wall_ms >= 0) theirs = psnr(rgb_of_png(out), scaled);
                if (run(im2).wall_ms >= 0) theirs_on_scaled = psnr(rgb_of_png(out2), scaled);
            }
            char one_text[32], all_text[32];
            snprintf(one_text, sizeof one_text, "%.0f / %.0f", one.wall_ms, one.cpu_ms);
            snprintf(all_text, sizeof all_text, "%.0f / %.0f", all.wall_ms, all.cpu_ms);
            printf("%-10s %-6s %7s %13s %13s %14s %16s\n", scene.name, dither ? "on" : "off", cell(ours).c_str(),
                   one_text, all_text, cell(theirs).c_str(), cell(theirs_on_scaled).c_str());
        }
    }
    return 0;
}
