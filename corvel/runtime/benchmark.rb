module ZIF
  class Runtime
    # Times blocks side by side and logs which was fastest and by how much:
    #   $zif.benchmark(iterations: 1000, hash: -> { ... }, array: -> { ... })
    module Benchmark
      def benchmark(opts = {})
        iterations = opts[:iterations].to_i
        contestants = opts.reject { |name, value| name == :iterations || !value.respond_to?(:call) }
        times = contestants.map { |name, value| benchmark_single(iterations, name, value) }.sort_by { |r| r[:time] }
        raise ArgumentError, "* ERROR:\n~$zif.benchmark~ needs at least one block to time, for example ~name: -> { ... }~.\n" if times.empty?

        times.each { |result| result.merge!(benchmark_compared_to(times[0][:time], result[:time])) }
        first = times[0]
        second = times[1] || first
        summary = if times.length == 1
                    "\n* BENCHMARK RESULT: #{first[:name]} completed in #{first[:time_ms]}ms.\n"
                  else
                    benchmark_summary(first, second, times, iterations, caller[0])
                  end
        log(summary)
        { iterations: iterations, first_place: first, second_place: second,
          difference_time: benchmark_difference_ms(first, second), difference_percentage: benchmark_margin(first, second),
          times: times, too_small_to_measure: benchmark_too_small?(first, second) }
      end

      # One contestant: `iterations` calls, in seconds rounded to 3 places.
      def benchmark_single(iterations, name, proc)
        started = Time.now
        iterations.times { proc.call }
        time = (Time.now - started).round(3)
        { name: name, time: time, time_ms: (time * 1000).round }
      end

      private

      def benchmark_summary(first, second, times, iterations, caller_entry)
        text = if benchmark_too_small?(first, second)
                 "\n* BENCHMARK RESULT: inconclusive\n** Caller: #{caller_entry}\n** Iterations: #{iterations}\n" \
                   "** Average time for experiments were too small. Increase the number of iterations.\n"
               else
                 "\n* BENCHMARK RESULT: #{first[:name]} is fastest\n** Caller: #{caller_entry}\n** Iterations: #{iterations}\n"
               end
        text += "** Fastest:    #{first[:name]}\n** Second:     #{second[:name]}\n" \
                "** Margin:     #{benchmark_margin(first, second)}%, #{benchmark_difference_ms(first, second)}ms " \
                "(#{first[:time_ms]}ms vs #{second[:time_ms]}ms)\n** Times:\n"
        times.each do |result|
          text += "*** #{result[:name]}: #{result[:time_ms]}ms " \
                  "(#{result[:difference_percentage]}% #{result[:difference_time].abs}ms).\n"
        end
        "#{text}\n"
      end

      def benchmark_compared_to(fastest, time)
        percentage = fastest.zero? || fastest == time ? 0 : ((1 - (fastest * 1000) / (time * 1000)) * 100).round
        { difference_percentage: percentage, difference_time: ((fastest - time) * 1000).round }
      end

      def benchmark_too_small?(first, second)
        (first[:time] + second[:time]).zero?
      end

      def benchmark_margin(first, second)
        return 0 if benchmark_too_small?(first, second)

        ((1 - (first[:time] * 1000) / (second[:time] * 1000)) * 100).round
      end

      def benchmark_difference_ms(first, second)
        ((first[:time] - second[:time]).abs * 1000).round
      end
    end
  end
end
