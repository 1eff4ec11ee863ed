#include "support/faulty_file_system.hpp"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/failure_codes.hpp"

namespace tlq::test {

FaultyFileSystem::FaultyFileSystem(const std::filesystem::path& directory)
    : directory_(directory), inner_(directory.string()) {
    for (const auto& item : std::filesystem::directory_iterator(directory)) {
        if (item.is_regular_file() && !item.is_symlink()) {
            const int object = nextObject_++;
            const std::string name = item.path().filename().string();
            names_[name] = object;
            std::ifstream in(item.path(), std::ios::binary);
            durableContents_[object] = std::string(std::istreambuf_iterator<char>(in), {});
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
        durableContents_[object] = "";
    }
    open_[file] = {object, name};
    return file;
}

std::string FaultyFileSystem::contentsOf(Descriptor file) {
    std::string contents(inner_.status(file).size, '\0');
    contents.resize(inner_.readAt(file, contents, 0));
    return contents;
}

Descriptor FaultyFileSystem::openData(const std::string& name) {
    if (const int injected = step(Operation::openData, name)) {
        throwSystemFailure(injected, "open " + name);
    }
    const bool existed = names_.count(name) != 0;
    return opened(inner_.openData(name), name, existed);
}

std::optional<Descriptor> FaultyFileSystem::openIfPresent(const std::string& name) {
    if (const int injected = step(Operation::openIfPresent, name)) {
        throwSystemFailure(injected, "open " + name);
    }
    const bool existed = names_.count(name) != 0;
    const std::optional<Descriptor> file = inner_.openIfPresent(name);
    if (file) {
        opened(*file, name, existed);
    }
    return file;
}

Descriptor FaultyFileSystem::openTemporary(const std::string& name) {
    if (const int injected = step(Operation::openTemporary, name)) {
        throwSystemFailure(injected, "open " + name);
    }
    const bool existed = names_.count(name) != 0;
    return opened(inner_.openTemporary(name), name, existed);
}

FileStatus FaultyFileSystem::status(Descriptor file) {
    if (const int injected = step(Operation::status, nameOf(file))) {
        throwSystemFailure(injected, "stat");
    }
    return inner_.status(file);
}

void FaultyFileSystem::adoptAttributes(Descriptor file, const FileStatus& model) {
    if (const int injected = step(Operation::adoptAttributes, nameOf(file))) {
        throwSystemFailure(injected, "chmod");
    }
    inner_.adoptAttributes(file, model);
}

void FaultyFileSystem::truncate(Descriptor file) {
    if (const int injected = step(Operation::truncate, nameOf(file))) {
        throwSystemFailure(injected, "truncate");
    }
    inner_.truncate(file);
}

std::size_t FaultyFileSystem::readAt(Descriptor file, std::span<char> buffer,
                                     std::uint64_t offset) {
    if (const int injected = step(Operation::readAt, nameOf(file))) {
        throwSystemFailure(injected, "read");
    }
    return inner_.readAt(file, buffer, offset);
}

void FaultyFileSystem::writeAt(Descriptor file, std::span<const char> bytes, std::uint64_t offset) {
    if (const int injected = step(Operation::writeAt, nameOf(file))) {
        throwSystemFailure(injected, "write");
    }
    inner_.writeAt(file, bytes, offset);
}

void FaultyFileSystem::flush(Descriptor file) {
    if (const int injected = step(Operation::flush, nameOf(file))) {
        throwSystemFailure(injected, "flush");
    }
    inner_.flush(file);
    durableContents_[open_.at(file).first] = contentsOf(file);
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
    if (const int injected = step(Operation::inspect, name)) {
        throwSystemFailure(injected, "stat " + name);
    }
    return inner_.inspect(name);
}

bool FaultyFileSystem::remove(const std::string& name) {
    if (const int injected = step(Operation::remove, name)) {
        throwSystemFailure(injected, "delete " + name);
    }
    const bool existed = inner_.remove(name);
    names_.erase(name);
    return existed;
}

void FaultyFileSystem::rename(const std::string& from, const std::string& to) {
    if (const int injected = step(Operation::rename, from)) {
        throwSystemFailure(injected, "rename " + from);
    }
    inner_.rename(from, to);
    if (const auto found = names_.find(from); found != names_.end()) {
        names_[to] = found->second;
        names_.erase(from);
    }
}

void FaultyFileSystem::syncDirectory() {
    if (const int injected = step(Operation::syncDirectory, "")) {
        throwSystemFailure(injected, "sync directory");
    }
    inner_.syncDirectory();
    durableNames_ = names_;
}

void FaultyFileSystem::lockDirectory() {
    if (const int injected = step(Operation::lockDirectory, "")) {
        throwSystemFailure(injected, "lock directory");
    }
    inner_.lockDirectory();
}

void FaultyFileSystem::losePower() {
    for (const auto* names : {&names_, &durableNames_}) {
        for (const auto& [name, object] : *names) {
            std::filesystem::remove(directory_ / name);
        }
    }
    for (const auto& [name, object] : durableNames_) {
        std::ofstream out(directory_ / name, std::ios::binary | std::ios::trunc);
        const std::string& contents = durableContents_[object];
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    }
}

}  // namespace tlq::test
