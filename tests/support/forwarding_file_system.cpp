/*
 * Puts one hook in front of a file system: each operation first calls intercept with its kind and
 * a name, then makes the same call on the object beneath. A throw from intercept ends the
 * operation before that object hears of it. Opens record the name behind each descriptor, and
 * calls that take a descriptor or a view look it up there, so a subclass can choose operations by
 * file name.
 */
#include "support/forwarding_file_system.hpp"

namespace tlq::test {

ForwardingFileSystem::ForwardingFileSystem(std::unique_ptr<FileSystem> beneath)
    : beneath_(std::move(beneath)) {}

std::string ForwardingFileSystem::nameOf(Descriptor file) const {
    const auto found = names_.find(file);
    return found == names_.end() ? std::string() : found->second;
}

// Overwrites an older entry, because the system can hand out a closed descriptor's number again:
// if 5 stood for INDEX.TLQ and now opens NAME.TLQ, it must answer NAME.TLQ. The opens call this
// only once they have a descriptor, so a failed open leaves no name.
Descriptor ForwardingFileSystem::remember(Descriptor file, const std::string& name) {
    names_[file] = name;
    return file;
}

Descriptor ForwardingFileSystem::openData(const std::string& name) {
    intercept(Operation::openData, name);
    return remember(beneath_->openData(name), name);
}

std::optional<Descriptor> ForwardingFileSystem::openIfPresent(const std::string& name) {
    intercept(Operation::openIfPresent, name);
    const std::optional<Descriptor> file = beneath_->openIfPresent(name);
    if (file) {
        remember(*file, name);
    }
    return file;
}

WriteRefusal ForwardingFileSystem::writeRefusal(const std::string& name) {
    intercept(Operation::writeRefusal, name);
    return beneath_->writeRefusal(name);
}

std::optional<Descriptor> ForwardingFileSystem::openToRead(const std::string& name) {
    intercept(Operation::openToRead, name);
    const std::optional<Descriptor> file = beneath_->openToRead(name);
    if (file) {
        remember(*file, name);
    }
    return file;
}

Descriptor ForwardingFileSystem::createTemporary(const std::string& name) {
    intercept(Operation::createTemporary, name);
    return remember(beneath_->createTemporary(name), name);
}

Descriptor ForwardingFileSystem::openLog(const std::string& name) {
    intercept(Operation::openLog, name);
    return remember(beneath_->openLog(name), name);
}

std::uint64_t ForwardingFileSystem::size(Descriptor file) {
    intercept(Operation::size, nameOf(file));
    return beneath_->size(file);
}

void ForwardingFileSystem::adoptOwner(Descriptor file, Descriptor model) {
    // Only the name of the file being changed is passed on, not the model's. A false answer skips
    // the call without an error, which only this and the next two operations allow.
    if (intercept(Operation::adoptOwner, nameOf(file))) {
        beneath_->adoptOwner(file, model);
    }
}

void ForwardingFileSystem::adoptExtendedAttributes(Descriptor file, Descriptor model) {
    if (intercept(Operation::adoptExtendedAttributes, nameOf(file))) {
        beneath_->adoptExtendedAttributes(file, model);
    }
}

void ForwardingFileSystem::adoptPermissions(Descriptor file, Descriptor model,
                                            Permissions permissions) {
    if (intercept(Operation::adoptPermissions, nameOf(file))) {
        beneath_->adoptPermissions(file, model, permissions);
    }
}

std::size_t ForwardingFileSystem::readAt(Descriptor file, std::span<char> buffer,
                                         std::uint64_t offset) {
    intercept(Operation::readAt, nameOf(file));
    return beneath_->readAt(file, buffer, offset);
}

void ForwardingFileSystem::writeAt(Descriptor file, std::span<const char> bytes,
                                   std::uint64_t offset) {
    // When this throws, no byte has reached the file beneath.
    intercept(Operation::writeAt, nameOf(file));
    beneath_->writeAt(file, bytes, offset);
}

void ForwardingFileSystem::flush(Descriptor file) {
    intercept(Operation::flush, nameOf(file));
    beneath_->flush(file);
}

void ForwardingFileSystem::startWriting(Descriptor file, std::uint64_t offset,
                                        std::uint64_t length) {
    intercept(Operation::startWriting, nameOf(file));
    beneath_->startWriting(file, offset, length);
}

FileView ForwardingFileSystem::mapForReading(Descriptor file, std::uint64_t length) {
    intercept(Operation::mapForReading, nameOf(file));
    return beneath_->mapForReading(file, length);
}

void ForwardingFileSystem::copyFromView(const FileView& view, std::uint64_t offset,
                                        std::span<char> to) {
    // The view carries the descriptor it was made from. Once that is closed and forgotten, the
    // view's operations go by an empty name.
    intercept(Operation::copyFromView, nameOf(view.file));
    beneath_->copyFromView(view, offset, to);
}

void ForwardingFileSystem::scanView(const FileView& view, ViewReader& reader) {
    intercept(Operation::scanView, nameOf(view.file));
    beneath_->scanView(view, reader);
}

void ForwardingFileSystem::unmap(const FileView& view) {
    intercept(Operation::unmap, nameOf(view.file));
    beneath_->unmap(view);
}

void ForwardingFileSystem::close(Descriptor file) {
    // Asks for the name before forgetting it. If intercept throws, the file stays open beneath and
    // keeps its name, so a later close can still be matched to it.
    intercept(Operation::close, nameOf(file));
    forget(file);
    beneath_->close(file);
}

std::optional<NameStatus> ForwardingFileSystem::inspect(const std::string& name) {
    intercept(Operation::inspect, name);
    return beneath_->inspect(name);
}

bool ForwardingFileSystem::remove(const std::string& name) {
    intercept(Operation::remove, name);
    return beneath_->remove(name);
}

void ForwardingFileSystem::rename(const std::string& from, const std::string& to) {
    // Goes by the old name only: renaming INDEX.TMP to INDEX.TLQ is seen as INDEX.TMP. Descriptors
    // already open keep the name they were opened under.
    intercept(Operation::rename, from);
    beneath_->rename(from, to);
}

bool ForwardingFileSystem::setAside(const std::string& name, const std::string& aside) {
    intercept(Operation::setAside, name);
    return beneath_->setAside(name, aside);
}

std::unique_ptr<CheckedRenames> ForwardingFileSystem::checkRenamable(
    const std::vector<PlannedRename>& renames) {
    // The whole batch is one operation under its first source name. Calling front on an empty list
    // would be undefined, so that case passes an empty name.
    intercept(Operation::checkRenamable, renames.empty() ? "" : renames.front().from);
    return beneath_->checkRenamable(renames);
}

std::unique_ptr<ExclusiveHold> ForwardingFileSystem::holdExclusively(
    const std::vector<std::string>& names) {
    intercept(Operation::holdExclusively, names.empty() ? "" : names.front());
    return beneath_->holdExclusively(names);
}

void ForwardingFileSystem::syncDirectory() {
    // No single file is concerned, so the name is empty.
    intercept(Operation::syncDirectory, "");
    beneath_->syncDirectory();
}

void ForwardingFileSystem::lockDirectory() {
    intercept(Operation::lockDirectory, "");
    beneath_->lockDirectory();
}

}  // namespace tlq::test
