// The game's four panels: main (level label, tap prompt, settings and vibration switch), pass,
// failure, and the second kind of failure. Each is a …Components class resolving its named
// children and a panel class holding the behaviour.
#pragma once

#include "game/ui/panel.h"

class MainPanelComponents : public Nirv::UIPanel {
 public:
  bd::Ref<bd::Button> VibBtnBtn;
  bd::Ref<bd::Button> SetBtnBtn;

  bd::UIImage* TapBtnImg() { return Child(_TapBtnImg, "TapBtn"); }
  bd::Text* tapTextText() { return Child(_tapTextText, "TapBtn/tapText"); }
  bd::Text* levelTextText() { return Child(_levelTextText, "levelText"); }
  bd::UIImage* VibBtnImg() { return Child(_VibBtnImg, "VibBtn"); }
  bd::UIImage* vcloseImg() { return Child(_vcloseImg, "VibBtn/vclose"); }
  bd::UIImage* SetBtnImg() { return Child(_SetBtnImg, "SetBtn"); }

  void Awake() override;

 private:
  bd::Ref<bd::UIImage> _TapBtnImg, _VibBtnImg, _vcloseImg, _SetBtnImg;
  bd::Ref<bd::Text> _tapTextText, _levelTextText;
};

class MainPanel : public MainPanelComponents, public Nirv::PanelShortcuts<MainPanel> {
 public:
  bool firstload = false;
  bool isShowBtn = false;
  float offsetY = -75;

  void Awake() override;
  void LShow() override;
  void BindButtonEvent() override;

  void UpdateInfo(bool isVibratorEnable);
  void InteractableBtn(bool isOpen);
  void OnVibBtnBtnClick();
  void OnSetBtnBtnClick();
  void UpdateBtnEnable(bool isShow);
  // Puts the tap prompt's centre `y` canvas units above the bottom, for a level whose
  // touchables sit where the prompt would cover them; 0 or less: the panel's own place.
  void PlaceTapPrompt(float y);

 private:
  float _tapPromptY = -1;  // the prompt's own height, read on first use
};

class PassPanelComponents : public Nirv::UIPanel {
 public:
  bd::Ref<bd::Button> NextButtonBtn;
  bd::UIImage* NextButtonImg() { return Child(_NextButtonImg, "NextButton"); }
  void Awake() override;

 private:
  bd::Ref<bd::UIImage> _NextButtonImg;
};

class PassPanel : public PassPanelComponents, public Nirv::PanelShortcuts<PassPanel> {
 public:
  void BindButtonEvent() override;
  void OnNextButtonBtnClick();
};

class FailPanelComponents : public Nirv::UIPanel {
 public:
  bd::Ref<bd::Button> RestButtonBtn;
  bd::UIImage* RestButtonImg() { return Child(_RestButtonImg, "RestButton"); }
  void Awake() override;

 private:
  bd::Ref<bd::UIImage> _RestButtonImg;
};

class FailPanel : public FailPanelComponents, public Nirv::PanelShortcuts<FailPanel> {
 public:
  void BindButtonEvent() override;
  void OnRestButtonBtnClick();
};

class FailPanel2Components : public Nirv::UIPanel {
 public:
  bd::Ref<bd::Button> RestButtonBtn;
  bd::UIImage* RestButtonImg() { return Child(_RestButtonImg, "RestButton"); }
  bd::Text* nextTextText() { return Child(_nextTextText, "RestButton/nextText"); }
  bd::UIImage* TitleImg() { return Child(_TitleImg, "Title"); }
  bd::Text* tTextText() { return Child(_tTextText, "Title/tText"); }
  void Awake() override;

 private:
  bd::Ref<bd::UIImage> _RestButtonImg, _TitleImg;
  bd::Ref<bd::Text> _nextTextText, _tTextText;
};

class FailPanel2 : public FailPanel2Components, public Nirv::PanelShortcuts<FailPanel2> {
 public:
  void BindButtonEvent() override;
  void OnRestButtonBtnClick();
};
