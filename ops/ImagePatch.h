// ImagePatch.h -- the release step of a translation: a patch made from the
// pristine image to the edited one, and a patch applied to an image.
//
// Translators publish a patch, not the game's image.  The pristine image
// is the one every replacement has kept since the first: IMAGE.orig
// (ImageEdit), so a patch is made from there by default.  A patch is
// applied the way every other change of an image is written: in place
// through ImageEdit (locked, swept, the old image kept as IMAGE.bak and
// the first time as IMAGE.orig, so that undo brings it back), or to a new
// file the image is never touched by.
//
// BPS carries the source's size and CRC32, the target's CRC32 and its own:
// an image it was not made for is refused before anything is written,
// naming what was expected and what was found, and an image that already
// is its target is told so.  IPS carries none of it: its user is told once
// that nothing could be checked.

#ifndef TAVOLSK_OPS_IMAGE_PATCH_H
#define TAVOLSK_OPS_IMAGE_PATCH_H

#include "Patch.h"

#include "Failure.h"
#include "ImageEdit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ops {

// An image as a patch and its users know it.
struct ImageSums {
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;
    std::string sha1;   // 40 hexadecimal digits
};
ImageSums SumsOf(const massiv& bytes);

// "17 825 792 байта, CRC32 B62D2BEA" (and ", SHA-1 …" with `sha1`).
std::string SumsWords(const ImageSums& sums, bool sha1);

// What a patch is called in words: "BPS", "IPS".
const char* FormatName(patch::Format format);

// ---- making -----------------------------------------------------------------

// The base a patch is made against by default: IMAGE.orig.
std::string DefaultBase(const std::string& image);

// IMAGE's name with its extension (if any) replaced by ".bps" or ".ips":
// "game.bin" -> "game.bps", "dir.v2/game" -> "dir.v2/game.bps".
std::string DefaultPatchPath(const std::string& image, patch::Format format);

struct PatchMade {
    Failure failure;           // nothing was written: why
    bool written = false;
    patch::Format format = patch::Format::Bps;
    std::string output;        // where the patch went
    ImageSums base;            // the source
    ImageSums image;           // the target
    std::uint64_t patchSize = 0;
    bool identical = false;    // the image is its base: the patch changes nothing
    std::vector<std::string> lines;   // what was done, in the user's words, line by line
};

// Makes a patch of `format` (Bps or Ips) from the image at `base` to the
// one at `image` and writes it to `output` ("-": standard output) whole.
// Refused, with nothing written: a base that is not there ("no_base"),
// that is the image's own file ("same_file"), either of them not an image
// of this kind ("no_pointer_table"); an output that is the image or the
// base ("same_file") or names one of the image's kept copies, made or not
// ("backup_named"); an IPS the format
// cannot hold ("ips_out_of_reach", "ips_eof_offset").  The patch is
// applied to the base in memory and must give the image before it is
// written ("check_failed").
PatchMade MakePatch(const std::string& image, const std::string& base, const std::string& output,
                    patch::Format format);

// ---- reading a patch ------------------------------------------------------------

struct PatchRead {
    Failure failure;           // cannot be read, is no patch, is damaged: nothing else is set
    std::string path;
    patch::Format format = patch::Format::Unknown;
    massiv bytes;
    patch::BpsInfo bps;        // Bps: what the source and the target are, its own CRC32 checked
};

// Reads the patch at path ("-": standard input) and, for BPS, checks its
// header and its own CRC32 (reasons "file", "not_a_patch", "damaged_patch").
PatchRead ReadPatch(const std::string& path);

// How an image stands to a patch.
enum class PatchFit {
    Source,    // BPS: the image it was made for
    Target,    // BPS: the image it makes (also when both, for a patch that changes nothing)
    Other,     // BPS: neither
    Unknown,   // IPS: no way to tell
};
PatchFit FitOf(const PatchRead& patch, const ImageSums& image);

// A BPS patch's source and target in words: "ожидался образ 17 825 792
// байта, CRC32 B62D2BEA".
std::string ExpectedWords(const patch::BpsInfo& bps);

// The patch and the image at imagePath looked at together, nothing written:
// what a window shows before it asks to apply.
struct PatchExamined {
    Failure failure;           // the patch or the image cannot be read
    PatchRead patch;
    ImageSums image;
    PatchFit fit = PatchFit::Unknown;
    std::string message;       // how the two stand, in the user's words
};
PatchExamined ExaminePatch(const std::string& patchPath, const std::string& imagePath);

// ---- applying -----------------------------------------------------------------

struct PatchApplied {
    Failure failure;           // nothing was written: why
    patch::Format format = patch::Format::Unknown;
    bool written = false;
    bool alreadyTarget = false;   // the image already is what the patch makes: nothing written, no failure
    bool dryRun = false;
    bool unchecked = false;       // IPS: nothing could be checked (the note says so)
    ImageSums before;
    ImageSums after;
    std::string output;           // "" in place
    ImageEdit::Committed committed;   // in place
    std::vector<std::string> leftovers;   // temporary files of a killed run, removed (as shown)
    std::string backupRestored;   // a set-aside backup the sweep put back
    std::vector<std::string> notes;   // said once, before the outcome: IPS's missing checksums
    std::string message;          // the outcome, in the user's words
};

// Applies the patch at patchPath to the image at imagePath: in place
// (output empty; locked, IMAGE.bak and IMAGE.orig kept, as a put-back), or
// to `output` ("-": standard output), the image untouched; with dryRun
// nothing is written at all.  BPS checks its own CRC32, the image's size
// and CRC32 before anything is made, and the result's CRC32 after.
// Refused, with nothing written: reasons "file", "not_a_patch",
// "damaged_patch", "wrong_image", "same_file" (an output that is the
// image or the patch), "backup_named" (one of the image's kept copies),
// "image_too_large", "out_of_memory", "no_pointer_table".  An image "-"
// (standard input) only with an output or a dry run.
PatchApplied ApplyPatch(const std::string& patchPath, const std::string& imagePath, const std::string& output,
                        bool dryRun);

} // namespace ops

#endif
