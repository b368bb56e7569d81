// Stands in for the Android build facts; tests change SDK_INT to play older devices.
package android.os;

public class Build {
  public static class VERSION {
    public static int SDK_INT = 29;
    public static String RELEASE = "10";
  }
}
