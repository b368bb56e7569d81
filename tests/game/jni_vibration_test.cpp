// The JNI bridge against fake Android classes in an embedded JVM (one per process).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/platform.h"
#include "game/audio/sound_vibrator.h"

#if defined(BD_HAVE_JNI) && defined(BD_FAKE_ANDROID_CLASSES)
#include "game/audio/jni_vibration.h"
// Set only when both the JNI headers and the compiled fake classes are there; otherwise the file
// still builds and reports one skipped test.
#define BD_JVM_TESTS 1
#endif

namespace {

#ifdef BD_JVM_TESTS

// The static initialiser runs once, so a failed start is remembered as null and fails SetUp in
// each test instead of being retried. The JNIEnv belongs to the thread that created the VM, so the
// tests must stay on that thread.
JNIEnv* Jvm() {
  static JNIEnv* env = [] {
    static std::string classpath = std::string("-Djava.class.path=") + BD_FAKE_ANDROID_CLASSES;
    // The options hold bare pointers into the classpath string, which must outlive the create
    // call. -Xrs makes the JVM use fewer signals, leaving them to the test process.
    JavaVMOption options[] = {{const_cast<char*>(classpath.c_str()), nullptr},
                              {const_cast<char*>("-Xrs"), nullptr}};
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = 2;
    args.options = options;
    JavaVM* vm = nullptr;
    JNIEnv* e = nullptr;
    if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&e), &args) != JNI_OK)
      return (JNIEnv*)nullptr;
    return e;
  }();
  return env;
}

class JvmVibration : public ::testing::Test {
 protected:
  void SetUp() override {
    env = Jvm();
    ASSERT_TRUE(env) << "the JVM did not start";
    logId = bd::AddLogSink([this](std::string_view s) { log.emplace_back(s); });
    bd::SetLogToStderr(false);
    vibrator = env->FindClass("android/os/Vibrator");
    version = env->FindClass("android/os/Build$VERSION");
    ASSERT_TRUE(vibrator && version);
    SetSdk(29);
    // The fake classes' static state outlives a fixture, so calls left by an earlier test are
    // drained here.
    TakeCalls();
    VibratorManager::_vibratorEnable = true;
  }
  void TearDown() override {
    AndroidTaptic::UseService(nullptr);
    VibratorManager::_vibratorEnable = false;
    // The sink captures this fixture, so it must go before the fixture is destroyed.
    bd::RemoveLogSink(logId);
    bd::SetLogToStderr(true);
  }

  // Installs the bridge with a fresh fake activity, as a launch does.
  void Launch(bool hasVibrator = true) {
    jclass cls = env->FindClass("beachday/FakeActivity");
    ASSERT_TRUE(cls);
    jobject activity = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
    env->SetBooleanField(activity, env->GetFieldID(cls, "hasVibrator", "Z"), hasVibrator);
    AndroidTaptic::UseService(MakeJniVibrationService(env, activity));
    // No native method returns here to free local references, and the test loop launches
    // repeatedly, so they are deleted by hand.
    env->DeleteLocalRef(activity);
    env->DeleteLocalRef(cls);
  }
  void SetSdk(int sdk) {
    env->SetStaticIntField(version, env->GetStaticFieldID(version, "SDK_INT", "I"), sdk);
  }
  std::string TakeCalls() {
    auto s = static_cast<jstring>(env->CallStaticObjectMethod(
        vibrator, env->GetStaticMethodID(vibrator, "takeCalls", "()Ljava/lang/String;")));
    const char* chars = env->GetStringUTFChars(s, nullptr);
    std::string out = chars;
    env->ReleaseStringUTFChars(s, chars);
    env->DeleteLocalRef(s);
    return out;
  }

  JNIEnv* env = nullptr;
  jclass vibrator = nullptr, version = nullptr;
  std::vector<std::string> log;
  int logId = 0;
};

// On API 29 level 1 gives oneShot(20,40), a duration and an amplitude; on API 25 level 2 gives
// vibrate(40), with no amplitude. Waveforms alternate pause and pulse, starting with a pause of 0,
// and -1 means no repeat. Level 7 gives no call.
TEST_F(JvmVibration, PulsesReachTheAndroidClasses) {
  struct Case {
    int sdk;
    std::vector<int> levels;
    const char* calls;
  } cases[] = {
      {29,
       {1, 3, 4},
       "vibrate(oneShot(20,40));vibrate(oneShot(80,255));"
       "vibrate(waveform([0, 20, 20, 80],[0, 40, 0, 255],-1))"},
      {29,
       {6},
       "vibrate(waveform([0, 40, 20, 40, 20, 80, 20, 20],[0, 120, 0, 120, 0, 255, 0, 40],-1))"},
      {25, {2, 5}, "vibrate(40);vibrate([0, 80, 20, 40],-1)"},
      {29, {7}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("API " + std::to_string(c.sdk));
    SetSdk(c.sdk);
    Launch();
    for (int level : c.levels) VibratorManager::Trigger(level);
    // Taking the calls also empties the record, so the next case starts from nothing.
    EXPECT_EQ(TakeCalls(), c.calls);
    EXPECT_EQ(AndroidTaptic::AndroidSDKVersion(), c.sdk);
  }
}

TEST_F(JvmVibration, NoVibratorServiceMeansNoCalls) {
  Launch(/*hasVibrator=*/false);
  for (int level = 0; level <= 6; ++level) VibratorManager::Trigger(level);
  EXPECT_EQ(TakeCalls(), "");
  // The trigger is still logged, so the empty record doesn't come from Trigger being skipped.
  EXPECT_EQ(log.back(), "[VibratorManager]:Trigger6");
}

TEST_F(JvmVibration, AJavaExceptionIsLoggedAndTheNextPulseWorks) {
  Launch();
  env->SetStaticBooleanField(vibrator, env->GetStaticFieldID(vibrator, "failNext", "Z"), true);
  VibratorManager::Trigger(2);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "[AndroidTaptic]: java.lang.IllegalStateException: motor stuck");
  // A pending Java exception would make most later JNI calls invalid, so the bridge has to clear
  // it as well as log it.
  EXPECT_FALSE(env->ExceptionCheck());
  VibratorManager::Trigger(1);
  EXPECT_EQ(TakeCalls(), "vibrate(oneShot(20,40))");
  EXPECT_EQ(log.back(), "[VibratorManager]:Trigger1");
}

#else

TEST(JvmVibration, Skipped) {
  GTEST_SKIP() << "JNI or javac not found: the Android vibration bridge is not tested here";
}

#endif

}  // namespace
