/*
 * Gives codec objects a count that starts at 0, so the first successful queryInterface makes it 1.
 */
#include "CodecObjectBase.h"

namespace kel::dwaformat {

uint32_t CodecObjectBase::addRef() {
    return ++m_count;
}

uint32_t CodecObjectBase::release() {
    // Kept in a local, since the member is gone after the delete.
    const uint32_t count = --m_count;
    if (count == 0) delete this;
    return count;
}

void* CodecObjectBase::queryInterface(const GUID& iid) {
    void* found = nullptr;
    if (iid == kIidCodecObject) {
        // ICodecObject is a base twice; going through IPacketCodec picks one.
        found = static_cast<ICodecObject*>(static_cast<IPacketCodec*>(this));
    } else if (iid == kIidFrameCodec) {
        found = static_cast<IFrameCodec*>(this);
    } else if (iid == kIidPacketCodec && m_packetCodec) {
        found = static_cast<IPacketCodec*>(this);
    } else if (iid == kIidCodecError) {
        found = static_cast<ICodecError*>(this);
    }
    if (found) addRef();
    return found;
}

}  // namespace kel::dwaformat
