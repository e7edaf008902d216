// Reads the same inputs as the credentials and mirror-file tests with the JDK's own
// properties reader and URI parser, printing what it finds one line per entry, with texts as
// UTF-8 hex.
//
//   props FILE    the entries of a UTF-8 properties file, sorted by key
//   uri FILE      scheme, host, user information and port of each line
//   mirrors FILE  the mirrors of a mirror file (read as ISO-8859-1), sorted, or its errors
import java.io.FileInputStream;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.List;
import java.util.Properties;
import java.util.TreeSet;

public final class JdkOracle {
  static String hex(String s) {
    if (s == null) return "null";
    StringBuilder b = new StringBuilder("x");
    for (byte c : s.getBytes(StandardCharsets.UTF_8)) b.append(String.format("%02x", c & 0xff));
    return b.toString();
  }

  static String dropSlash(String s) {
    return s.endsWith("/") ? s.substring(0, s.length() - 1) : s;
  }

  // Every ".to" key opens an entry: ".from" split at ";" with empty pieces dropped, one
  // trailing "/" off each piece and off the destination, ".type" "maven" or "tree" (default).
  static void mirrors(PrintStream out, String file) throws Exception {
    Properties p = new Properties();
    try (FileInputStream in = new FileInputStream(file)) {
      p.load(in);
    } catch (IllegalArgumentException e) {
      out.println("ERROR escape");
      return;
    }
    TreeSet<String> found = new TreeSet<>();
    TreeSet<String> errors = new TreeSet<>();
    for (String key : p.stringPropertyNames()) {
      if (!key.endsWith(".to")) continue;
      String name = key.substring(0, key.length() - 3);
      String from = p.getProperty(name + ".from");
      if (from == null) {
        errors.add("Property " + name + ".from not found");
        continue;
      }
      String type = p.getProperty(name + ".type", "tree");
      if (!type.equals("maven") && !type.equals("tree")) {
        errors.add("Invalid value for property " + name + ".type");
        continue;
      }
      StringBuilder b = new StringBuilder(type).append(" to=").append(hex(dropSlash(p.getProperty(key)))).append(" from=");
      boolean first = true;
      for (String piece : from.split(";", -1)) {
        if (piece.isEmpty()) continue;
        if (!first) b.append(',');
        first = false;
        b.append(hex(dropSlash(piece)));
      }
      found.add(b.toString());
    }
    for (String e : errors) out.println("ERROR " + e);
    if (errors.isEmpty()) for (String m : found) out.println(m);
  }

  public static void main(String[] args) throws Exception {
    PrintStream out = new PrintStream(System.out, true, "UTF-8");
    if (args[0].equals("mirrors")) {
      mirrors(out, args[1]);
    } else if (args[0].equals("props")) {
      Properties p = new Properties();
      try (InputStreamReader r = new InputStreamReader(new FileInputStream(args[1]), StandardCharsets.UTF_8)) {
        p.load(r);
      } catch (IllegalArgumentException e) {
        out.println("ERROR");
        return;
      }
      for (String k : new TreeSet<>(p.stringPropertyNames())) out.println(hex(k) + " " + hex(p.getProperty(k)));
    } else {
      List<String> lines = Files.readAllLines(Paths.get(args[1]), StandardCharsets.UTF_8);
      for (String line : lines) {
        try {
          URI u = new URI(line);
          out.println("scheme=" + u.getScheme() + " host=" + hex(u.getHost()) + " user=" + hex(u.getUserInfo())
              + " port=" + u.getPort());
        } catch (Exception e) {
          out.println("ERROR");
        }
      }
    }
  }
}
