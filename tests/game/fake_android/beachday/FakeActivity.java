// Stands in for the game's activity: hands out the "vibrator" system service.
package beachday;

public class FakeActivity {
  public boolean hasVibrator = true;

  public Object getSystemService(String name) {
    return hasVibrator && "vibrator".equals(name) ? new android.os.Vibrator() : null;
  }
}
