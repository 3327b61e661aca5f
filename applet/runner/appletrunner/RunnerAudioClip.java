package appletrunner;

import java.applet.AudioClip;
import java.io.BufferedInputStream;
import java.io.InputStream;
import java.net.URL;
import javax.sound.sampled.AudioInputStream;
import javax.sound.sampled.AudioSystem;
import javax.sound.sampled.Clip;

/**
 * A sound read through the sound API. A file that cannot be read gives no
 * clip (the applet says so); a machine without a sound device plays nothing.
 */
final class RunnerAudioClip implements AudioClip {
  private final Clip clip;

  private RunnerAudioClip(Clip clip) {
    this.clip = clip;
  }

  static AudioClip open(URL url) {
    AudioInputStream in;
    try {
      InputStream raw = url.openStream();
      in = AudioSystem.getAudioInputStream(new BufferedInputStream(raw));
    } catch (Exception e) {
      return null;
    }
    try {
      Clip clip = AudioSystem.getClip();
      clip.open(in);
      return new RunnerAudioClip(clip);
    } catch (Exception e) {
      return new RunnerAudioClip(null);
    } catch (LinkageError e) {
      return new RunnerAudioClip(null);
    }
  }

  public void play() {
    if (clip != null) {
      clip.setFramePosition(0);
      clip.start();
    }
  }

  public void loop() {
    if (clip != null)
      clip.loop(Clip.LOOP_CONTINUOUSLY);
  }

  public void stop() {
    if (clip != null)
      clip.stop();
  }
}
