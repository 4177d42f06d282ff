"""Reference LPC and LSP values for the encoder tests, with numpy.

Input (argv[1]): one frame per line, 160 samples. Output (argv[2]): per frame a line of the ten
predictor coefficients from the Toeplitz normal equations of the Hamming-windowed autocorrelation,
then a line of the ten line spectral pairs (in units of pi) from numpy.roots of the sum and
difference polynomials.
"""
import sys

import numpy as np

frames = [np.array([float(v) for v in line.split()]) for line in open(sys.argv[1]) if line.strip()]
n = np.arange(160)
window = 0.54 - 0.46 * np.cos(2 * np.pi * n / 159)
with open(sys.argv[2], "w") as out:
    for x in frames:
        w = x * window
        r = np.array([np.dot(w[: 160 - k], w[k:]) for k in range(11)])
        toeplitz = np.array([[r[abs(i - j)] for j in range(10)] for i in range(10)])
        a = np.linalg.solve(toeplitz, r[1:11])
        # A(z) = 1 - sum a_k z^-k; P(z) = A(z) + z^-11 A(1/z), Q(z) = A(z) - z^-11 A(1/z).
        coeffs = np.concatenate(([1.0], -a, [0.0]))
        p = coeffs + coeffs[::-1]
        q = coeffs - coeffs[::-1]
        angles = []
        for poly in (p, q):
            roots = np.roots(poly)
            for z in roots:
                theta = np.angle(z)
                if 1e-6 < theta < np.pi - 1e-6:
                    angles.append(theta / np.pi)
        out.write(" ".join(f"{v:.9g}" for v in a) + "\n")
        out.write(" ".join(f"{v:.9g}" for v in sorted(angles)) + "\n")
