// Produces golden.txt for the value-type tests: Java's own narrowing and widening conversions
// between the stored widths, and BigDecimal's plain forms, sums, differences and orderings.
// Run once by hand (javac Golden.java && java Golden > golden.txt); the build never needs Java.
//
// Lines:
//   S <stored> <set width> <input> <get width> <output>   numbers: integers in decimal,
//                                                           float f:<bits>, double d:<bits> (hex)
//   D <text> <plain form | INVALID>
//   A <a> <b> <a + b> <a - b> <sign of compareTo>
import java.math.BigDecimal;
import java.util.ArrayList;
import java.util.List;

public class Golden {
  static final String[] WIDTHS = {"int8", "int16", "int32", "int64", "float32", "float64"};

  // A value of one width, kept as a double for floats and a long for integers.
  record Num(String width, long i, double d) {}

  static Num of(String width, long i) { return new Num(width, i, 0); }
  static Num ofD(String width, double d) { return new Num(width, 0, d); }

  // Java's casts, with float and double to an integer through long, as the storage classes do.
  static Num convert(Num v, String to) {
    boolean fromFloat = v.width.startsWith("float");
    switch (to) {
      case "int8": return of(to, fromFloat ? (byte) (long) v.d : (byte) v.i);
      case "int16": return of(to, fromFloat ? (short) (long) v.d : (short) v.i);
      case "int32": return of(to, fromFloat ? (int) (long) v.d : (int) v.i);
      case "int64": return of(to, fromFloat ? (long) v.d : v.i);
      case "float32": return ofD(to, fromFloat ? (double) (float) v.d : (double) (float) v.i);
      default: return ofD(to, fromFloat ? v.d : (double) v.i);
    }
  }

  static String text(Num v) {
    if (v.width.equals("float32")) return String.format("f:%08x", Float.floatToRawIntBits((float) v.d));
    if (v.width.equals("float64")) return String.format("d:%016x", Double.doubleToRawLongBits(v.d));
    return Long.toString(v.i);
  }

  public static void main(String[] args) {
    long[] ints = {0, 1, -1, 44, 127, 128, -128, -129, 255, 300, 32767, 32768, -32768, -70000,
                   2147483647L, 2147483648L, -2147483648L, 4294967297L, Long.MAX_VALUE, Long.MIN_VALUE};
    double[] doubles = {0.0, -0.0, 2.9, -2.9, 0.1, 127.5, 300.7, -70000.7, 2147483648.5,
                        1e19, -1e19, 9.3e18, 1e300, -1e300, 3.4028235677973366e38,
                        Double.MIN_VALUE, Double.NaN, Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY};
    List<Num> inputs = new ArrayList<>();
    for (String w : new String[] {"int8", "int16", "int32", "int64"})
      for (long i : ints) inputs.add(convert(of("int64", i), w));
    for (double d : doubles) {
      inputs.add(ofD("float64", d));
      inputs.add(ofD("float32", (double) (float) d));
    }
    StringBuilder out = new StringBuilder();
    for (String stored : WIDTHS) {
      for (Num in : inputs) {
        Num kept = convert(in, stored);
        for (String get : WIDTHS) {
          out.append("S ").append(stored).append(' ').append(in.width).append(' ').append(text(in))
             .append(' ').append(get).append(' ').append(text(convert(kept, get))).append('\n');
        }
      }
    }
    String[] decimals = {"0", "-0", "-0.000", "0E-3", "1E-7", "1E+3", "1e3", "1.50E+1", ".5", "-.5",
                         "5.", "+1", "00012.30", "123456789012345678901234567890.123456789",
                         "-9223372036854775809", "1E+50", "9223372036854775807.99", "1.2345E-20",
                         "", "-", ".", "1e", "1e+", "abc", "1.2.3", "1 ", " 1", "--1", "0x10",
                         "NaN", "Infinity"};
    for (String t : decimals) {
      String plain;
      try {
        plain = new BigDecimal(t).toPlainString();
      } catch (NumberFormatException e) {
        plain = "INVALID";
      }
      out.append("D [").append(t).append("] ").append(plain).append('\n');
    }
    String[][] pairs = {{"1", "2"}, {"10", "9"}, {"1.0", "1"}, {"0.1", "0.02"}, {"-5", "3"},
                        {"-0.001", "0.001"}, {"999999999999999999999", "1"}, {"1E+3", "-1E-3"},
                        {"-12.50", "-12.5"}, {"0", "-0.00"}};
    for (String[] p : pairs) {
      BigDecimal a = new BigDecimal(p[0]), b = new BigDecimal(p[1]);
      out.append("A ").append(a.toPlainString()).append(' ').append(b.toPlainString()).append(' ')
         .append(a.add(b).toPlainString()).append(' ').append(a.subtract(b).toPlainString())
         .append(' ').append(Integer.signum(a.compareTo(b))).append('\n');
    }
    System.out.print(out);
  }
}
