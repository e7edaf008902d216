package vorn.daemon;

import java.nio.file.Paths;

/**
 * Test stand-in for the build tool's daemon entry class: prints its daemon folder and
 * working folder to standard output, one line to standard error, and exits.
 */
public final class VornDaemonMain {
  public static void main(String[] args) {
    System.out.println("daemon-folder=" + (args.length > 0 ? args[0] : ""));
    System.out.println("cwd=" + Paths.get("").toAbsolutePath());
    System.err.println("daemon stderr");
  }
}
