/*
 * Lists the runtime descriptors of fifteen drawing classes, CContents among them, in one registry
 * that is built on the first call and shared by later ones; a class left out of the list is
 * missing from that registry.
 */
#include "pixeditmodel/DrawingClasses.h"

#include "pixeditmodel/BrushEx.h"
#include "pixeditmodel/ClipArt.h"
#include "pixeditmodel/Contents.h"
#include "pixeditmodel/Curve.h"
#include "pixeditmodel/Ellipse.h"
#include "pixeditmodel/EraseScar.h"
#include "pixeditmodel/Polyline.h"
#include "pixeditmodel/SplayScar.h"
#include "pixeditmodel/Stroke.h"

namespace kel::pixedit {

const ClassRegistry& DrawingClasses() {
    static const ClassRegistry registry(std::vector<const RuntimeClass*>{
        &CContents::kClass, &CStroke::kClass, &CBezierCurve::kClass, &CCurve::kClass, &CEllipseEx::kClass,
        &CArcEx::kClass, &CSpline::kClass, &CPolyline::kClass, &CRectangleEx::kClass, &CBrushEx::kClass,
        &CEraseScar::kClass, &CSplayScar::kClass, &CClipArt::kClass, &CImageEx::kClass, &CTextEx::kClass});
    return registry;
}

}  // namespace kel::pixedit
