// Stands in for the Android class of the same name: effects describe themselves.
package android.os;

import java.util.Arrays;

public class VibrationEffect {
  public final String description;

  private VibrationEffect(String description) {
    this.description = description;
  }

  public static VibrationEffect createOneShot(long milliseconds, int amplitude) {
    return new VibrationEffect("oneShot(" + milliseconds + "," + amplitude + ")");
  }

  public static VibrationEffect createWaveform(long[] timings, int[] amplitudes, int repeat) {
    return new VibrationEffect("waveform(" + Arrays.toString(timings) + ","
        + Arrays.toString(amplitudes) + "," + repeat + ")");
  }
}
