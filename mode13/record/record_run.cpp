// MODE13 run --record in mode13-record: the request checked before the
// batch file is read, the recorder told of every change while the batch
// runs, and the file put in place whole once it has ended.
#include "mode13/record/record_run.hpp"

#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "mode13/files/checked_io.hpp"
#include "mode13/record/encoder.hpp"
#include "mode13/verb/libexec.hpp"
#include "mode13/verb/options.hpp"

namespace record {

namespace {

constexpr const char* kVerb = "run";

// The dot is looked for only behind the last slash, so a dotted folder lends no ending:
// "a.gif/clip" gives "", "b/clip.old.png" gives "png" and "clip." gives "". What comes back points
// into `file` or at a literal, so nothing is to be freed.
const char* ending_of(const char* file) {
    const char* slash = strrchr(file, '/');
    const char* dot = strrchr(slash ? slash + 1 : file, '.');
    return dot ? dot + 1 : "";
}

// Why `file` cannot be written, in a few words.
std::string refusal_text(const files::Refusal& refusal) {
    switch (refusal.step) {
        case files::Refusal::Link: return "cannot write: not following another user's symbolic link in a sticky folder";
        case files::Refusal::Refused:
            // With error 0 there is no errno to put into words, and strerror(0) would speak of
            // success.
            if (refusal.error == 0) return "cannot write: read-only file";
            return std::string("cannot write: ") + strerror(refusal.error);
        case files::Refusal::Create: return std::string("cannot create: ") + strerror(refusal.error);
        default: return std::string("cannot write: ") + strerror(refusal.error);
    }
}

}  // namespace

// Must return kDone before start() is called, which relies on the format, the enlargement and the
// target's identity settled here. Tests of the words of the request come first and those that
// touch the file system last.
int FileRecording::check(const mode13::RecordRequest& request) {
    using mode13::kBadArguments;
    // Kept because start() and finish() get no request of their own: the file name, delay, hold
    // and every are read from this copy.
    request_ = request;
    const char* file = request.file;
    if (*file == '\0') return mode13::bad_arguments(kVerb, "--record needs a file name");
    const char* ending = ending_of(file);
    if (strcasecmp(ending, "gif") == 0) {
        format_ = Format::Gif;
    } else if (strcasecmp(ending, "png") == 0 || strcasecmp(ending, "apng") == 0) {
        format_ = Format::Apng;
    } else {
        mode13::report(kVerb, "%s: cannot tell the animation's format from the name; name it .gif, .png or .apng",
                       file);
        return kBadArguments;
    }
    // The name alone chose GIF, so the answer can point to PNG, which needs no optional library
    // here.
    if (format_ == Format::Gif && !with_gif_)
        return mode13::report_left_out("run --record FILE.gif", "install the Debian package libgif-dev",
                                       "; FILE.png records without it");
    enlargement_ = picture::enlargement_of(request.scale, request.aspect);
    // The width is that of the enlarged frame, so --aspect can count as well as --scale; the
    // message names it only where it was asked for.
    if (const unsigned width = kWidth * enlargement_.across; width > kWidestFrame) {
        mode13::report(kVerb, "--scale %u%s makes frames %u pixels wide; at most %u", request.scale,
                       request.aspect ? " --aspect" : "", width, kWidestFrame);
        return kBadArguments;
    }
    // What the file's replacing would refuse at the end is refused now,
    // before anything is drawn.
    files::Target target;
    files::Refusal refusal;
    // The first test that fails fills `problem`, and their order matters: the others need the
    // folder that find_target opened, and the file's mode means something only when it exists. The
    // mode's write bits are tested apart from faccessat because root passes the latter even on a
    // file of mode 0444. AT_EACCESS asks for the effective user, as an actual write would. The
    // folder must be writable too, since the new file is made beside the old one.
    std::string problem;
    if (!files::find_target(file, target, refusal))
        problem = refusal_text(refusal);
    else if (target.exists && !S_ISREG(target.st.st_mode))
        problem = "not a regular file";
    else if (target.exists && (target.st.st_mode & 0222) == 0)
        problem = "cannot write: read-only file";
    else if (target.exists && faccessat(target.folder.get(), target.name.c_str(), W_OK, AT_EACCESS) != 0)
        problem = std::string("cannot write: ") + strerror(errno);
    else if (faccessat(target.folder.get(), ".", W_OK, AT_EACCESS) != 0)
        problem = std::string("cannot create a file beside it: ") + strerror(errno);
    if (!problem.empty()) {
        mode13::report(kVerb, "%s: %s", file, problem.c_str());
        return kBadArguments;
    }
    // Device and inode count only while target_exists_ is true; start() tests that first.
    target_exists_ = target.exists;
    target_device_ = target.st.st_dev;
    target_inode_ = target.st.st_ino;
    return mode13::kDone;
}

// The observer handed out is borrowed: recorder_ owns it, so this object must outlive the run that
// calls it.
int FileRecording::start(const adapter::Drawing& drawing, batch::PictureObserver*& observer) {
    // Compared by device and inode, not by name, so a hard link to the adapter is recognised too.
    if (target_exists_ && drawing.is_file(target_device_, target_inode_)) {
        mode13::report(kVerb, "%s is the adapter itself; choose another file for the recording", request_.file);
        return mode13::kBadArguments;
    }
    const Timing timing{request_.delay, request_.hold};
    // Stays null for a GIF where MODE13_RECORD_GIF is not defined. So with_gif may be true only in
    // a build that defines it; check() then turns a .gif away before this point.
    std::unique_ptr<Encoder> encoder;
#ifdef MODE13_RECORD_GIF
    if (format_ == Format::Gif) encoder = make_gif_encoder(enlargement_, timing);
#endif
    if (format_ == Format::Apng) encoder = make_apng_encoder(enlargement_, timing);
    // The Recorder copies the screen as it is at this moment as its first state to compare with,
    // so it has to be made before the batch draws anything.
    recorder_ = std::make_unique<Recorder>(View{drawing.window(), drawing.dac()}, std::move(encoder), request_.every,
                                           most_bytes_);
    observer = recorder_.get();
    return mode13::kDone;
}

// The recorder has to finish first, as that may add a last frame and ends the animation; only then
// are its bytes a whole file. When it fails, replace_file is not reached and the target stays as
// it was.
int FileRecording::finish() {
    if (!recorder_->finish()) {
        mode13::report(kVerb, "%s: %s", request_.file, recorder_->problem().c_str());
        return mode13::kFailed;
    }
    files::Refusal refusal;
    const std::vector<uint8_t>& bytes = recorder_->bytes();
    // Goes by the name again and not by the target check() found, so a folder or file that changed
    // during the run can still bring a refusal here.
    if (!files::replace_file(request_.file, bytes.data(), bytes.size(), refusal)) {
        mode13::report(kVerb, "%s: %s", request_.file, refusal_text(refusal).c_str());
        return mode13::kFailed;
    }
    return mode13::kDone;
}

}  // namespace record
