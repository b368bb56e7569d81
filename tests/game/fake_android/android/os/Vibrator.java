// Stands in for the Android vibrator service: records every call for the test to read.
package android.os;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

public class Vibrator {
  private static final List<String> calls = new ArrayList<>();
  public static boolean failNext = false;

  public static String takeCalls() {
    String all = String.join(";", calls);
    calls.clear();
    return all;
  }

  private static void record(String call) {
    if (failNext) {
      failNext = false;
      throw new IllegalStateException("motor stuck");
    }
    calls.add(call);
  }

  public void vibrate(long milliseconds) {
    record("vibrate(" + milliseconds + ")");
  }

  public void vibrate(long[] pattern, int repeat) {
    record("vibrate(" + Arrays.toString(pattern) + "," + repeat + ")");
  }

  public void vibrate(VibrationEffect effect) {
    record("vibrate(" + effect.description + ")");
  }
}
