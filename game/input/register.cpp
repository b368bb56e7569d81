/*
 * Ties the names used in template data to the input components and widgets, and names the members
 * that data may fill in. RegisterInputsAndWidgets has to run before a template using these names
 * is read. Members left off the lists, such as the joystick's press state, are run-time state that
 * the components set up themselves.
 */
#include "engine/assets/fields.h"
#include "game/core/level.h"
#include "game/input/drag.h"
#include "game/input/inputs.h"
#include "game/input/joystick.h"
#include "game/input/showcase.h"
#include "game/ui/widgets.h"

void RegisterInputsAndWidgets() {
  bd::Registry& r = bd::Registry::Get();
  r.Register<JoyStickPanel>("JoyStickPanel");
  // These are the same three members the copy constructor carries over; a further data member has
  // to be added in both places, or clones lose it.
  r.Register<JoyStickDemoCharacterController>("JoyStickDemoCharacterController")
      .Field("speed", &JoyStickDemoCharacterController::speed)
      .Field("walk", &JoyStickDemoCharacterController::walk)
      .Field("_item", &JoyStickDemoCharacterController::_item);
  r.Register<DragObject>("DragObject").Field("dragObjectEvent", &DragObject::dragObjectEvent);
  r.Register<DragUI>("DragUI");
  r.Register<SlideGesture>("SlideGesture");

  r.Register<TipsEmojiUi>("TipsEmojiUi")
      .Field("img", &TipsEmojiUi::img)
      .Field("icon", &TipsEmojiUi::icon)
      .Field("angle", &TipsEmojiUi::angle);
  r.Register<ProgressSlideUI>("ProgressSlideUI")
      .Field("fillImg", &ProgressSlideUI::fillImg)
      .Field("numText", &ProgressSlideUI::numText);
  r.Register<CollectionProgressNum>("CollectionProgressNum")
      .Field("numText", &CollectionProgressNum::numText);
  r.Register<ScreenAdaptation>("ScreenAdaptation");
  r.Register<ScreenPin>("ScreenPin")
      .Field("target", &ScreenPin::target)
      .Field("offset", &ScreenPin::offset);

  r.Register<InputShowcase>("InputShowcase")
      .Field("player", &InputShowcase::player)
      .Field("goal", &InputShowcase::goal)
      .Field("mainCamera", &InputShowcase::mainCamera)
      .Field("tip", &InputShowcase::tip)
      .Field("progress", &InputShowcase::progress)
      .Field("counter", &InputShowcase::counter);
  r.Register<DragShowcaseReadout>("DragShowcaseReadout")
      .Field("text", &DragShowcaseReadout::text)
      .Field("item", &DragShowcaseReadout::item)
      .Field("zone", &DragShowcaseReadout::zone)
      .Field("radius", &DragShowcaseReadout::radius);
  // The flag lets the function run again without registering the method a second time. The string
  // pair is what event data uses to name OnDragState.
  static bool methods = false;
  if (!methods) {
    methods = true;
    DragObject::DragObjectEvent::RegisterMethod("DragShowcaseReadout", "OnDragState",
                                                &DragShowcaseReadout::OnDragState);
  }
}
