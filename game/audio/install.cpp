/*
 * Brings in the audio and UI modules, then registers the sound and haptics components by name
 * together with the fields a scene can set on them.
 */
#include "engine/assets/fields.h"
#include "game/audio/sound_vibrator.h"

namespace game {

void InstallSoundVibrator(bd::Engine& engine) {
  bd::InstallAudio(engine);
  bd::InstallUI(engine);
  bd::Registry& r = bd::Registry::Get();
  // AudioManager is registered first and stands for the whole group: once it is found, the other
  // five types are not registered a second time. The two installs above still run on each call.
  if (r.Find("AudioManager")) return;
  r.Register<AudioManager>("AudioManager")
      .Field("sfxManager", &AudioManager::sfxManager)
      .Field("bgmManager", &AudioManager::bgmManager);
  r.Register<BGMManager>("BGMManager").Field("bgm_clip_list", &BGMManager::bgm_clip_list);
  r.Register<SFXManager>("SFXManager").Field("clip_list", &SFXManager::clip_list);
  r.Register<VibratorManager>("VibratorManager");
  r.Register<SoundBtnUI>("SoundBtnUI")
      .Field("btn", &SoundBtnUI::btn)
      .Field("btnImg", &SoundBtnUI::btnImg)
      .Field("soundOnSprite", &SoundBtnUI::soundOnSprite)
      .Field("soundOffSprite", &SoundBtnUI::soundOffSprite);
  r.Register<VibratorBtnUI>("VibratorBtnUI")
      .Field("btn", &VibratorBtnUI::btn)
      .Field("btnImg", &VibratorBtnUI::btnImg)
      .Field("vibratorOnSprite", &VibratorBtnUI::vibratorOnSprite)
      .Field("vibratorOffSprite", &VibratorBtnUI::vibratorOffSprite);
}

}  // namespace game
