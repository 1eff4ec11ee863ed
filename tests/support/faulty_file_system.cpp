/*
 * Runs on a real directory while injecting failures, a stop, a full disk and a loss of power.
 * Operations pass through step, which decides whether one goes ahead, fails or stops the run.
 * Beside the real files it keeps a model of what would survive a power cut: names_ maps each name
 * to an object number, and durable_ holds each object's contents as last flushed. durableNames_
 * holds the names as of the last directory sync. Contents and names become durable separately, and
 * losePower rebuilds the directory from the two.
 */
#include "support/faulty_file_system.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"

namespace tlq::test {

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Goes through openDirectory and inspect, so the time has the form and precision that the file
// system under test works with.
FileTime modifiedTime(const std::filesystem::path& file) {
    const std::optional<NameStatus> status =
        openDirectory(file.parent_path().string())->inspect(file.filename().string());
    if (!status) {
        throw std::runtime_error("cannot stat " + file.string());
    }
    return status->modified;
}

// Files already there count as durable, in contents and in name. Each gets an object number, so
// that a rename can move the name while the durable contents stay with the object. Symbolic links
// are not tracked.
FaultyFileSystem::FaultyFileSystem(const std::filesystem::path& directory)
    : ForwardingFileSystem(openDirectory(directory.string())), directory_(directory) {
    for (const auto& item : std::filesystem::directory_iterator(directory)) {
        if (item.is_regular_file() && !item.is_symlink()) {
            const int object = nextObject_++;
            names_[item.path().filename().string()] = object;
            durable_[object] = Durable{readFile(item.path()), modifiedTime(item.path())};
        }
    }
    durableNames_ = names_;
}

FaultyFileSystem::~FaultyFileSystem() {
    closeEverything();
}

// Calls beneath() directly, so that this tidying is neither counted nor made to fail. It serves
// both the destructor and a stop, and clears both lists, so running it a second time does nothing.
void FaultyFileSystem::closeEverything() noexcept {
    for (const FileView& view : views_) {
        try {
            beneath().unmap(view);
        } catch (const Failure&) {  // only read: a failed unmap loses nothing
        }
    }
    views_.clear();
    for (const auto& [file, object] : open_) {
        forget(file);
        try {
            beneath().close(file);
        } catch (const Failure&) {  // only read since the stop: a failed close loses nothing
        }
    }
    open_.clear();
}

// `operation` is compared with count_ after step has raised it, and the failure comes once, as the
// count then moves past it. A later call replaces the earlier one.
void FaultyFileSystem::failAt(std::size_t operation, int errnoValue) {
    failAt_ = operation;
    failAtErrno_ = errnoValue;
}

// Each rule is used up by the first operation that matches it, so two equal rules fail two such
// operations in turn.
void FaultyFileSystem::failOn(Operation operation, const std::string& name, int errnoValue) {
    rules_.push_back(Rule{operation, name, errnoValue});
}

void FaultyFileSystem::crashAt(std::size_t operation) {
    crashAt_ = operation;
}

// The limit is on the total size of the directory's regular files, those there at the start
// included, and not on what the run adds.
void FaultyFileSystem::limitSpace(std::uint64_t bytes) {
    space_ = bytes;
}

// Returns the errno value to inject, or 0 to go ahead. After a stop every further call throws, so
// that code which catches the first SimulatedCrash still cannot change a file. A rule is looked at
// before failAt_: if both fall on the same operation, the rule's error is used and the numbered
// failure does not happen.
int FaultyFileSystem::step(Operation operation, const std::string& name) {
    if (crashed_) {
        throw SimulatedCrash{};
    }
    // A copy from a view is a read of memory the mapping already holds, one per record: it is
    // not numbered, so that a sweep over every operation stays as long as when a data file was
    // read a block at a time. A rule still fails it; a stop there is the stop before it.
    if (operation == Operation::copyFromView) {
        return ruleFor(operation, name).value_or(0);
    }
    ++count_;
    if (count_ == crashAt_) {
        crashed_ = true;
        // A process that ends loses its mappings and descriptors, so the stop releases them too.
        closeEverything();
        throw SimulatedCrash{};
    }
    if (const std::optional<int> ruled = ruleFor(operation, name)) {
        return *ruled;
    }
    return count_ == failAt_ ? failAtErrno_ : 0;
}

std::optional<int> FaultyFileSystem::ruleFor(Operation operation, const std::string& name) {
    for (auto rule = rules_.begin(); rule != rules_.end(); ++rule) {
        if (rule->operation == operation && rule->name == name) {
            // The value is copied first because erasing the rule invalidates the iterator.
            const int errnoValue = rule->errnoValue;
            rules_.erase(rule);
            return errnoValue;
        }
    }
    return std::nullopt;
}

// True lets the operation go ahead. False means that a call adopting an owner, extended attributes
// or permissions was refused with an error that isAttributeRefusal accepts, which the caller can
// carry on from; other injected errors throw.
bool FaultyFileSystem::intercept(Operation operation, const std::string& name) {
    const int injected = step(operation, name);
    if (injected == 0) {
        return true;
    }
    const bool attributeCall = operation == Operation::adoptOwner ||
                               operation == Operation::adoptExtendedAttributes ||
                               operation == Operation::adoptPermissions;
    if (attributeCall && isAttributeRefusal(injected)) {
        return false;
    }
    throwSystemFailure(injected, "injected failure of operation " +
                                     std::to_string(static_cast<int>(operation)) + " on " + name);
}

// A new file starts with empty durable contents and a name missing from durableNames_. It survives
// a loss of power only after a syncDirectory, and with its contents only after a flush as well.
Descriptor FaultyFileSystem::opened(Descriptor file, const std::string& name, bool existed) {
    int object;
    if (existed) {
        object = names_.at(name);
    } else {
        object = nextObject_++;
        names_[name] = object;
        durable_[object] = Durable{};
    }
    open_[file] = object;
    return file;
}

std::uint64_t FaultyFileSystem::spaceUsed() const {
    std::uint64_t used = 0;
    for (const auto& item : std::filesystem::directory_iterator(directory_)) {
        if (item.is_regular_file() && !item.is_symlink()) {
            used += item.file_size();
        }
    }
    return used;
}

Descriptor FaultyFileSystem::openData(const std::string& name) {
    // Looked up before the open, because afterwards the file exists either way, and opened must
    // know whether to give it a new object.
    const bool existed = names_.count(name) != 0;
    return opened(ForwardingFileSystem::openData(name), name, existed);
}

std::optional<Descriptor> FaultyFileSystem::openIfPresent(const std::string& name) {
    const bool existed = names_.count(name) != 0;
    const std::optional<Descriptor> file = ForwardingFileSystem::openIfPresent(name);
    if (file) {
        opened(*file, name, existed);
    }
    return file;
}

std::optional<Descriptor> FaultyFileSystem::openToRead(const std::string& name) {
    const bool existed = names_.count(name) != 0;
    const std::optional<Descriptor> file = ForwardingFileSystem::openToRead(name);
    if (file) {
        opened(*file, name, existed);
    }
    return file;
}

Descriptor FaultyFileSystem::createTemporary(const std::string& name) {
    // Always a new object, even for a name used before, so that the contents flushed for the
    // earlier file are not taken for this one's.
    return opened(ForwardingFileSystem::createTemporary(name), name, false);
}

Descriptor FaultyFileSystem::openLog(const std::string& name) {
    const bool existed = names_.count(name) != 0;
    return opened(ForwardingFileSystem::openLog(name), name, existed);
}

void FaultyFileSystem::writeAt(Descriptor file, std::span<const char> bytes, std::uint64_t offset) {
    intercept(Operation::writeAt, nameOf(file));
    if (space_) {
        const std::uint64_t size = beneath().size(file);
        const std::uint64_t end = offset + bytes.size();
        // Only growth takes space. With a limit of 1000, 900 in use and a file of 300, writing 150
        // bytes at 250 ends at 400 and grows it by 100, which just fits; 151 bytes would fail with
        // ENOSPC, and nothing of them is written.
        if (end > size && spaceUsed() + (end - size) > *space_) {
            throwSystemFailure(ENOSPC, "write");
        }
    }
    // Straight to the file system beneath, as intercept has already counted this write.
    beneath().writeAt(file, bytes, offset);
}

void FaultyFileSystem::flush(Descriptor file) {
    // If this throws, the durable copy stays as the last successful flush left it.
    ForwardingFileSystem::flush(file);
    std::string contents(beneath().size(file), '\0');
    contents.resize(beneath().readAt(file, contents, 0));
    durable_[open_.at(file)] = Durable{contents, beneath().inspect(nameOf(file))->modified};
}

FileView FaultyFileSystem::mapForReading(Descriptor file, std::uint64_t length) {
    const FileView view = ForwardingFileSystem::mapForReading(file, length);
    views_.push_back(view);
    return view;
}

void FaultyFileSystem::unmap(const FileView& view) {
    // A view whose unmapping failed by injection is still mapped: the end of the run unmaps it.
    ForwardingFileSystem::unmap(view);
    std::erase_if(views_, [&](const FileView& held) { return held.bytes == view.bytes; });
}

// Uses step rather than intercept, which would throw before the descriptor was closed. If step
// stops the run, closeEverything has already closed this file, and the exception skips the lines
// below.
void FaultyFileSystem::close(Descriptor file) {
    const int injected = step(Operation::close, nameOf(file));
    // The descriptor is gone even when close reports a failure.
    open_.erase(file);
    forget(file);
    beneath().close(file);
    if (injected != 0) {
        throwSystemFailure(injected, "close");
    }
}

bool FaultyFileSystem::remove(const std::string& name) {
    const bool existed = ForwardingFileSystem::remove(name);
    // durableNames_ keeps the name, so a loss of power before the next syncDirectory brings the
    // file back.
    names_.erase(name);
    return existed;
}

void FaultyFileSystem::rename(const std::string& from, const std::string& to) {
    ForwardingFileSystem::rename(from, to);
    if (const auto found = names_.find(from); found != names_.end()) {
        // The object moves to the new name and replaces what that name stood for. Its durable
        // contents are untouched, but the move itself is durable only after syncDirectory.
        names_[to] = found->second;
        names_.erase(from);
    }
}

bool FaultyFileSystem::setAside(const std::string& name, const std::string& aside) {
    bool done = false;
    // With this set, the move is done here with standard calls instead of by the file system
    // beneath. An existing `aside` is an error and is not overwritten, and a missing `name` gives
    // false.
    if (setFilesAside_) {
        intercept(Operation::setAside, name);
        if (std::filesystem::exists(directory_ / aside)) {
            throw Failure(FailureCode::fileInTheWay, aside + " is in the way");
        }
        done = std::filesystem::exists(directory_ / name);
        if (done) {
            std::filesystem::rename(directory_ / name, directory_ / aside);
        }
    } else {
        done = ForwardingFileSystem::setAside(name, aside);
    }
    if (const auto found = names_.find(name); done && found != names_.end()) {
        names_[aside] = found->second;
        names_.erase(found);
    }
    return done;
}

void FaultyFileSystem::syncDirectory() {
    ForwardingFileSystem::syncDirectory();
    durableNames_ = names_;
}

// Leaves the directory as a power cut would: a temporary flushed and renamed over a data file
// without a syncDirectory is gone, and the data file has its old contents again.
void FaultyFileSystem::losePower() {
    // Both sets are needed: names_ has the files created or renamed since the last sync,
    // durableNames_ those removed since. Removing a name that is not there does no harm.
    for (const auto* names : {&names_, &durableNames_}) {
        for (const auto& [name, object] : *names) {
            std::filesystem::remove(directory_ / name);
        }
    }
    for (const auto& [name, object] : durableNames_) {
        const Durable& durable = durable_[object];
        {
            std::ofstream out(directory_ / name, std::ios::binary | std::ios::trunc);
            out.write(durable.contents.data(),
                      static_cast<std::streamsize>(durable.contents.size()));
        }
        // The stream above is closed first, since writing would change the time again. An object
        // that was never flushed has no recorded time and keeps that of this write.
        if (durable.modified != FileTime{}) {
            setModifiedTime(directory_ / name, durable.modified);
        }
    }
}

}  // namespace tlq::test
