// The dispatch members of the control interface, by dispatch id.

#include "com/DispatchBinding.h"
#include "kelwidget/CKELPlayCtl.h"

namespace kel::widget {

using kel::com::dispatchMethod;
using kel::com::dispatchProperty;

// Ties dispatch ids and names to members of IKELPlayCtl, so a call by id ends in the same method
// as a direct call through the interface. An entry with a getter and a setter can be read and
// written; DialogWidth, DialogHeight and Duration have a getter alone and so are read-only.
// Activate, Deactivate and the zoom members are not in the table and cannot be reached by dispatch
// id. A new interface member that scripts should see needs an entry here too.
const kel::com::DispatchTable& CKELPlayCtl::dispatchTable() const {
    // Built on the first call and then shared by all controls in the process. That works because
    // the entries hold member pointers and no object.
    static const kel::com::DispatchTable table({
        dispatchProperty(kDispidFileName, "FileName", &IKELPlayCtl::get_FileName, &IKELPlayCtl::put_FileName),
        dispatchProperty(kDispidImageWidth, "ImageWidth", &IKELPlayCtl::get_ImageWidth,
                         &IKELPlayCtl::put_ImageWidth),
        dispatchProperty(kDispidImageHeight, "ImageHeight", &IKELPlayCtl::get_ImageHeight,
                         &IKELPlayCtl::put_ImageHeight),
        dispatchProperty(kDispidStartTime, "StartTime", &IKELPlayCtl::get_StartTime,
                         &IKELPlayCtl::put_StartTime),
        dispatchProperty(kDispidEndTime, "EndTime", &IKELPlayCtl::get_EndTime, &IKELPlayCtl::put_EndTime),
        dispatchProperty(kDispidPeerWnd, "PeerWnd", &IKELPlayCtl::get_PeerWnd, &IKELPlayCtl::put_PeerWnd),
        dispatchProperty(kDispidEnabledMedia, "EnabledMedia", &IKELPlayCtl::get_EnabledMedia,
                         &IKELPlayCtl::put_EnabledMedia),
        dispatchProperty(kDispidLoopStatus, "LoopStatus", &IKELPlayCtl::get_LoopStatus,
                         &IKELPlayCtl::put_LoopStatus),
        dispatchProperty(kDispidAutoPlay, "AutoPlay", &IKELPlayCtl::get_AutoPlay, &IKELPlayCtl::put_AutoPlay),
        dispatchProperty(kDispidIndexedDLL, "IndexedDLL", &IKELPlayCtl::get_IndexedDLL,
                         &IKELPlayCtl::put_IndexedDLL),
        dispatchProperty(kDispidSpecifiedDLL, "SpecifiedDLL", &IKELPlayCtl::get_SpecifiedDLL,
                         &IKELPlayCtl::put_SpecifiedDLL),
        dispatchProperty(kDispidDialogWidth, "DialogWidth", &IKELPlayCtl::get_DialogWidth),
        dispatchProperty(kDispidDialogHeight, "DialogHeight", &IKELPlayCtl::get_DialogHeight),
        dispatchProperty(kDispidDuration, "Duration", &IKELPlayCtl::get_Duration),
        dispatchMethod(kDispidPlay, "Play", &IKELPlayCtl::Play),
        dispatchMethod(kDispidStop, "Stop", &IKELPlayCtl::Stop),
        dispatchMethod(kDispidPause, "Pause", &IKELPlayCtl::Pause),
        dispatchMethod(kDispidSeek, "Seek", &IKELPlayCtl::Seek),
        dispatchMethod(kDispidSetVolume, "SetVolume", &IKELPlayCtl::SetVolume),
        dispatchMethod(kDispidGetVolume, "GetVolume", &IKELPlayCtl::GetVolume),
    });
    // The table is static, so the reference stays valid after the call.
    return table;
}

}  // namespace kel::widget
