#include "support/faulty_file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/failure_codes.hpp"

namespace tlq::test {

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

FileTime modifiedTime(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        throw std::runtime_error("cannot stat " + file.string());
    }
    return static_cast<FileTime>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

void setModifiedTime(const std::filesystem::path& file, FileTime time) {
    const timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(time / 1'000'000'000), static_cast<long>(time % 1'000'000'000)}};
    if (::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("cannot set the time of " + file.string());
    }
}

FaultyFileSystem::FaultyFileSystem(const std::filesystem::path& directory)
    : directory_(directory), inner_(directory.string()) {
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
    for (const auto& [file, object] : open_) {
        ::close(file);
    }
}

void FaultyFileSystem::failAt(std::size_t operation, int errnoValue) {
    failAt_ = operation;
    failAtErrno_ = errnoValue;
}

void FaultyFileSystem::failOn(Operation operation, const std::string& name, int errnoValue) {
    rules_.push_back(Rule{operation, name, errnoValue});
}

void FaultyFileSystem::crashAt(std::size_t operation) {
    crashAt_ = operation;
}

void FaultyFileSystem::limitSpace(std::uint64_t bytes) {
    space_ = bytes;
}

int FaultyFileSystem::step(Operation operation, const std::string& name) {
    if (crashed_) {
        throw SimulatedCrash{};
    }
    ++count_;
    if (count_ == crashAt_) {
        crashed_ = true;
        // A dead process holds no descriptor.
        for (const auto& [file, object] : open_) {
            ::close(file);
        }
        open_.clear();
        throw SimulatedCrash{};
    }
    for (auto rule = rules_.begin(); rule != rules_.end(); ++rule) {
        if (rule->operation == operation && rule->name == name) {
            const int errnoValue = rule->errnoValue;
            rules_.erase(rule);
            return errnoValue;
        }
    }
    return count_ == failAt_ ? failAtErrno_ : 0;
}

void FaultyFileSystem::inject(Operation operation, const std::string& name,
                              const std::string& what) {
    if (const int injected = step(operation, name)) {
        throwSystemFailure(injected, what);
    }
}

bool FaultyFileSystem::injectAttribute(Operation operation, Descriptor file,
                                       const std::string& what) {
    const int injected = step(operation, nameOf(file));
    if (injected != 0 && !failure_code::isAttributeRefusal(injected)) {
        throwSystemFailure(injected, what);
    }
    return injected == 0;
}

std::string FaultyFileSystem::nameOf(Descriptor file) const {
    const auto found = open_.find(file);
    return found == open_.end() ? std::string() : found->second.second;
}

Descriptor FaultyFileSystem::opened(Descriptor file, const std::string& name, bool existed) {
    int object;
    if (existed) {
        object = names_.at(name);
    } else {
        object = nextObject_++;
        names_[name] = object;
        durable_[object] = Durable{};
    }
    open_[file] = {object, name};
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
    inject(Operation::openData, name, "open " + name);
    const bool existed = names_.count(name) != 0;
    return opened(inner_.openData(name), name, existed);
}

std::optional<Descriptor> FaultyFileSystem::openIfPresent(const std::string& name) {
    inject(Operation::openIfPresent, name, "open " + name);
    const bool existed = names_.count(name) != 0;
    const std::optional<Descriptor> file = inner_.openIfPresent(name);
    if (file) {
        opened(*file, name, existed);
    }
    return file;
}

Descriptor FaultyFileSystem::createTemporary(const std::string& name) {
    inject(Operation::createTemporary, name, "create " + name);
    return opened(inner_.createTemporary(name), name, false);
}

Descriptor FaultyFileSystem::openLog(const std::string& name) {
    inject(Operation::openLog, name, "open " + name);
    const bool existed = names_.count(name) != 0;
    return opened(inner_.openLog(name), name, existed);
}

FileStatus FaultyFileSystem::status(Descriptor file) {
    inject(Operation::status, nameOf(file), "stat");
    return inner_.status(file);
}

void FaultyFileSystem::adoptOwner(Descriptor file, Descriptor model) {
    if (injectAttribute(Operation::adoptOwner, file, "chown")) {
        inner_.adoptOwner(file, model);
    }
}

void FaultyFileSystem::adoptExtendedAttributes(Descriptor file, Descriptor model) {
    if (injectAttribute(Operation::adoptExtendedAttributes, file, "set extended attributes")) {
        inner_.adoptExtendedAttributes(file, model);
    }
}

void FaultyFileSystem::adoptPermissions(Descriptor file, Descriptor model) {
    if (injectAttribute(Operation::adoptPermissions, file, "chmod")) {
        inner_.adoptPermissions(file, model);
    }
}

void FaultyFileSystem::setModified(Descriptor file, FileTime time) {
    inject(Operation::setModified, nameOf(file), "set the modification time");
    inner_.setModified(file, time);
}

std::size_t FaultyFileSystem::readAt(Descriptor file, std::span<char> buffer,
                                     std::uint64_t offset) {
    inject(Operation::readAt, nameOf(file), "read");
    return inner_.readAt(file, buffer, offset);
}

void FaultyFileSystem::writeAt(Descriptor file, std::span<const char> bytes, std::uint64_t offset) {
    inject(Operation::writeAt, nameOf(file), "write");
    if (space_) {
        const std::uint64_t size = inner_.status(file).size;
        const std::uint64_t end = offset + bytes.size();
        if (end > size && spaceUsed() + (end - size) > *space_) {
            throwSystemFailure(ENOSPC, "write");
        }
    }
    inner_.writeAt(file, bytes, offset);
}

void FaultyFileSystem::flush(Descriptor file) {
    inject(Operation::flush, nameOf(file), "flush");
    inner_.flush(file);
    std::string contents(inner_.status(file).size, '\0');
    contents.resize(inner_.readAt(file, contents, 0));
    struct stat info {};
    ::fstat(file, &info);
    durable_[open_.at(file).first] =
        Durable{contents,
                static_cast<FileTime>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

void FaultyFileSystem::close(Descriptor file) {
    const int injected = step(Operation::close, nameOf(file));
    // The descriptor is gone even when close reports a failure.
    open_.erase(file);
    inner_.close(file);
    if (injected != 0) {
        throwSystemFailure(injected, "close");
    }
}

std::optional<NameStatus> FaultyFileSystem::inspect(const std::string& name) {
    inject(Operation::inspect, name, "stat " + name);
    return inner_.inspect(name);
}

bool FaultyFileSystem::remove(const std::string& name) {
    inject(Operation::remove, name, "delete " + name);
    const bool existed = inner_.remove(name);
    names_.erase(name);
    return existed;
}

void FaultyFileSystem::rename(const std::string& from, const std::string& to) {
    inject(Operation::rename, from, "rename " + from);
    inner_.rename(from, to);
    if (const auto found = names_.find(from); found != names_.end()) {
        names_[to] = found->second;
        names_.erase(from);
    }
}

void FaultyFileSystem::checkRenamable(const std::vector<std::string>& names) {
    inject(Operation::checkRenamable, names.empty() ? "" : names.front(), "check the renames");
    inner_.checkRenamable(names);
}

void FaultyFileSystem::syncDirectory() {
    inject(Operation::syncDirectory, "", "sync directory");
    inner_.syncDirectory();
    durableNames_ = names_;
}

void FaultyFileSystem::lockDirectory() {
    inject(Operation::lockDirectory, "", "lock directory");
    inner_.lockDirectory();
}

void FaultyFileSystem::losePower() {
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
        if (durable.modified != 0) {
            setModifiedTime(directory_ / name, durable.modified);
        }
    }
}

}  // namespace tlq::test
