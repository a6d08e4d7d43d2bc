/*
 * Collects a vertex declaration's streams by index, each created on first use and owned by the
 * declaration. SetStream copies in a whole stream and, unless told to replace, refuses an index
 * that is already taken. AddElement appends one element to a stream. Both mark the declaration
 * dirty.
 */
#include "Device/VertexBufferDeclaration.h"

namespace Zel {

bool VertexBufferDeclaration::SetStream(std::uint32_t index, const VertexBufferStream& stream,
                                        bool replace) {
    // For a new index, operator[] inserts an empty entry; the make_unique below fills it, so no
    // stored entry stays null.
    std::unique_ptr<VertexBufferStream>& slot = streams_[index];
    if (slot && !replace)
        return false;
    // Advances only when the index set equals the current value; setting 0 and then 2 leaves it at
    // 1.
    if (index == nextFreeIndex_)
        ++nextFreeIndex_;
    if (!slot)
        slot = std::make_unique<VertexBufferStream>();
    slot->CopyFrom(stream);
    dirty_ = true;
    return true;
}

void VertexBufferDeclaration::AddElement(std::uint32_t stream, std::uint32_t semantic,
                                         std::uint32_t type) {
    // Adding to a stream that does not exist creates it, but nextFreeIndex_ is left unchanged.
    std::unique_ptr<VertexBufferStream>& slot = streams_[stream];
    if (!slot)
        slot = std::make_unique<VertexBufferStream>();
    slot->AddElement(semantic, type);
    dirty_ = true;
}

const VertexBufferStream* VertexBufferDeclaration::GetStream(std::uint32_t index) const {
    const auto found = streams_.find(index);
    return found == streams_.end() ? nullptr : found->second.get();
}

std::uint32_t VertexBufferDeclaration::GetElementCount() const {
    std::uint32_t count = 0;
    // Every stored entry is non-null, because both setters create the stream before they return.
    for (const auto& [index, stream] : streams_)
        count += static_cast<std::uint32_t>(stream->GetElements().size());
    return count;
}

}  // namespace Zel
