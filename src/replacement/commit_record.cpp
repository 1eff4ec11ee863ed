/*
 * Turns the commit record into fixed-length text and back, so that a reader can accept or reject
 * it whole. Encoding writes a heading, one line for each of the four files in the order of
 * replacedFiles(), and a checksum of all that text. Decoding takes the fields by fixed offset,
 * then encodes the result again and compares. Both directions share the width constants, so a
 * change to one moves every later offset.
 */
#include "replacement/commit_record.hpp"

#include <charconv>

#include "replacement/replaced_files.hpp"

namespace tlq {

namespace {

constexpr std::string_view heading = "TLQSORT commit record\n";
constexpr std::string_view checkLabel = "check ";
constexpr std::size_t nameWidth = 11;
constexpr std::size_t sizeWidth = 20;
constexpr std::size_t checksumWidth = 32;
constexpr std::size_t fingerprintWidth = sizeWidth + 1 + checksumWidth;
constexpr std::string_view beforeLabel = " before ";
constexpr std::string_view afterLabel = " after ";
constexpr std::string_view absent = "absent";
// The closing 1 is the newline: 11 + 8 + 53 + 7 + 53 + 1 = 133 bytes, whichever form the before
// column takes.
constexpr std::size_t lineLength =
    nameWidth + beforeLabel.size() + fingerprintWidth + afterLabel.size() + fingerprintWidth + 1;
constexpr std::size_t recordLength =
    heading.size() + 4 * lineLength + checkLabel.size() + checksumWidth + 1;

// Cuts a longer text as well as filling a shorter one, so a column never shifts those after it.
std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

std::string fingerprintText(const Fingerprint& fingerprint) {
    // A 64-bit size has at most 20 digits, so the subtraction below cannot wrap; 512 becomes 17
    // zeros and "512".
    const std::string size = std::to_string(fingerprint.size);
    return std::string(sizeWidth - size.size(), '0') + size + " " + checksumText(fingerprint);
}

std::string checksumOf(std::string_view text) {
    ContentDigest digest;
    digest.update(text);
    return checksumText(digest.fingerprint());
}

// The fingerprint written at `text`, or nothing when it is not one.
std::optional<Fingerprint> parseFingerprint(std::string_view text) {
    Fingerprint fingerprint;
    const char* sizeEnd = text.data() + sizeWidth;
    // Stopping early means a non-digit. A number too large for the type still ends at sizeEnd and
    // passes here; decodeCommitRecord rejects it, since no size encodes to those digits.
    if (std::from_chars(text.data(), sizeEnd, fingerprint.size).ptr != sizeEnd) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < fingerprint.checksum.size(); ++i) {
        const char* digits = text.data() + sizeWidth + 1 + 2 * i;
        if (std::from_chars(digits, digits + 2, fingerprint.checksum[i], 16).ptr != digits + 2) {
            return std::nullopt;
        }
    }
    return fingerprint;
}

}  // namespace

const RecordFileFormat& commitRecordFile() {
    static const FieldLayout layout{recordLength};
    static const RecordFileFormat format{"TLQSORT.JNL", layout, PastEnd::fail};
    return format;
}

std::string encodeCommitRecord(const CommitRecord& record) {
    std::string text(heading);
    for (std::size_t i = 0; i < record.files.size(); ++i) {
        const RecordedFile& file = record.files[i];
        text += padded(replacedFiles()[i].target.name, nameWidth);
        text += beforeLabel;
        text += file.before ? fingerprintText(*file.before)
                            : padded(std::string(absent), fingerprintWidth);
        text += afterLabel;
        text += fingerprintText(file.after);
        text += '\n';
    }
    // The checksum is computed before the append, so it covers neither its own label nor itself.
    text += std::string(checkLabel) + checksumOf(text) + "\n";
    return text;
}

std::optional<CommitRecord> decodeCommitRecord(std::string_view bytes) {
    // The exact length comes first: the substr calls and the raw pointers in parseFingerprint rely
    // on it and check no bounds.
    if (bytes.size() != recordLength || !bytes.starts_with(heading)) {
        return std::nullopt;
    }
    CommitRecord record;
    for (std::size_t i = 0; i < record.files.size(); ++i) {
        // The second file's line, for example, starts at 22 + 133 = 155.
        const std::string_view line = bytes.substr(heading.size() + i * lineLength, lineLength);
        const std::string_view before = line.substr(nameWidth + beforeLabel.size());
        RecordedFile& file = record.files[i];
        if (!before.starts_with(padded(std::string(absent), fingerprintWidth))) {
            file.before = parseFingerprint(before);
            if (!file.before) {
                return std::nullopt;
            }
        }
        const std::optional<Fingerprint> after =
            parseFingerprint(before.substr(fingerprintWidth + afterLabel.size()));
        if (!after) {
            return std::nullopt;
        }
        file.after = *after;
    }
    // Every other byte, the labels and the closing checksum are checked by writing it again.
    if (encodeCommitRecord(record) != bytes) {
        return std::nullopt;
    }
    return record;
}

}  // namespace tlq
