// The JNI bridge to the Android vibration service: the system service "vibrator" of the given
// activity (Context.getSystemService), the class "android.os.VibrationEffect" with its
// "createOneShot" and "createWaveform", and "android.os.Build$VERSION" for the API level. A
// Java exception in a call comes out as std::runtime_error with the exception's text.
// Compiled on Android, and on the desktop when a JDK is found (for its tests).
#pragma once

#include <jni.h>

#include <memory>

#include "game/audio/vibration_service.h"

// Keeps global references to what it fetches; the env's thread is the only one to use it.
std::unique_ptr<VibrationService> MakeJniVibrationService(JNIEnv* env, jobject activity);
