package appletrunner;

import java.applet.Applet;
import java.awt.Frame;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;

/** Closing the window stops the applet and ends the runner. */
final class RunnerCloser extends WindowAdapter {
  private final Applet applet;
  private final Frame window;

  RunnerCloser(Applet applet, Frame window) {
    this.applet = applet;
    this.window = window;
  }

  public void windowClosing(WindowEvent e) {
    if (applet != null) {
      applet.stop();
      applet.destroy();
    }
    window.dispose();
    System.exit(0);
  }
}
