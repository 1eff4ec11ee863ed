#include "reorder/latest_list.hpp"

#include "records/number_text.hpp"

namespace tlq {

namespace {

// Puts the new form of the reference into the slot, or returns false when it refers to no
// entry and the slot stays as it was.
bool renumberSlot(RecordFile& slot, const Renumbering& renumbering) {
    const std::optional<std::uint64_t> reference =
        parseReference(slot.fieldText(latest_field::reference));
    if (!reference || !renumbering.refersToEntry(*reference)) {
        return false;
    }
    const std::optional<std::uint32_t> newNumber = renumbering.newNumberOf(*reference);
    slot.storeRight(latest_field::reference, newNumber ? numberText(*newNumber) : "");
    return true;
}

}  // namespace

std::optional<Fingerprint> renumberLatest(const Renumbering& renumbering, const RecordFile& entries,
                                          OpenFiles& files) {
    RecordFile* latest = files.openIfPresent(latestFile());
    RecordFile& copy = files.create(latestTemporary(), latest != nullptr ? *latest : entries);
    if (latest == nullptr) {
        return std::nullopt;
    }
    latest->readForFingerprint();
    const std::uint64_t length = latest->length();
    const std::uint64_t slotLength = latestFile().recordLength();
    const std::uint64_t slots = (length + slotLength - 1) / slotLength;
    for (std::uint64_t slot = 1; slot <= slots; ++slot) {
        const std::size_t present = latest->read(slot);
        copy.storeLeft(latest_field::slotText, latest->fieldText(latest_field::slotText));
        copy.storeLeft(latest_field::reference, latest->fieldText(latest_field::reference));
        // A partial slot is no reference: its last digits may be cut off ("  1" of "  123").
        if (present == slotLength && slot <= renumberedSlots && renumberSlot(copy, renumbering)) {
            copy.write(slot);
        } else {
            copy.writePrefix(slot, present);
        }
    }
    copy.writeGathered();
    return latest->fingerprintAsRead();
}

}  // namespace tlq
